#include "platform/RealtimeKit.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/DBusLibrary.h"

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";
// RealtimeKit's own default for the longest a real-time thread may run
// without sleeping; it refuses a process whose RLIMIT_RTTIME is higher.
constexpr rlim_t kRealtimeBudgetMicroseconds = 200000;
// How long the service may take to answer; on a desktop it answers in
// about a millisecond.
constexpr int kReplyTimeoutMs = 1000;

// Set once the bus or the service is found missing or refusing.
std::atomic<bool> unavailable{false};
// Helpers still waiting for an answer: a bus that takes its time (each
// wait is bounded) keeps at most kMostRealtimeKitHelpers threads, however
// often "Пуск" is pressed.
std::atomic<int> helpers{0};

bool LimitRealtimeBudget() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= kRealtimeBudgetMicroseconds) {
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
  } else {
    limit.rlim_cur = limit.rlim_max = kRealtimeBudgetMicroseconds;
  }
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// Sends `call` and waits for its reply at most kReplyTimeoutMs, the
// connection's authentication included: libdbus's own blocking calls
// flush what they send with no bound, which a bus that takes the
// connection and never answers holds for ever. Null without a reply.
DBusMessage* CallWithBound(DBusConnection* connection, DBusMessage* call) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  DBusPendingCall* pending = nullptr;
  if (!dbus_connection_send_with_reply(connection, call, &pending, kReplyTimeoutMs) || pending == nullptr)
    return nullptr;
  while (!dbus_pending_call_get_completed(pending)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !dbus_connection_read_write_dispatch(connection, static_cast<int>(left))) break;
  }
  DBusMessage* reply = dbus_pending_call_get_completed(pending) ? dbus_pending_call_steal_reply(pending) : nullptr;
  dbus_pending_call_cancel(pending);
  dbus_pending_call_unref(pending);
  if (reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
    dbus_message_unref(reply);
    return nullptr;
  }
  return reply;
}

// A private connection to the system bus, closed and released on leaving.
class SystemBus {
 public:
  SystemBus() {
    DBusError error;
    dbus_error_init(&error);
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Private, so that nothing else in the process shares it, and never
    // exiting the process when the bus goes away (dbus_bus_get would).
    connection_ = dbus_connection_open_private(address != nullptr && *address != '\0' ? address : kDefaultSystemBus,
                                               &error);
    if (connection_ != nullptr) {
      dbus_connection_set_exit_on_disconnect(connection_, FALSE);
      if (!Register()) Release();
    }
    dbus_error_free(&error);
  }
  ~SystemBus() { Release(); }
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  DBusConnection* get() const { return connection_; }

 private:
  // The bus's Hello, which every connection says first, bounded as the
  // request is (dbus_bus_register would wait without a bound).
  bool Register() {
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    if (hello == nullptr) return false;
    DBusMessage* reply = CallWithBound(connection_, hello);
    dbus_message_unref(hello);
    DBusError error;
    dbus_error_init(&error);
    const char* name = nullptr;
    const bool named = reply != nullptr && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                       dbus_bus_set_unique_name(connection_, name);
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_error_free(&error);
    return named;
  }

  void Release() {
    if (connection_ == nullptr) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
  }
  DBusConnection* connection_ = nullptr;
};

// The exchange itself, on the helper thread: true if the service granted it.
bool MakeThreadRealtime(std::uint64_t tid, std::uint32_t priority) {
  if (!DBus().loaded || !LimitRealtimeBudget()) return false;
  const SystemBus bus;
  if (bus.get() == nullptr) return false;
  DBusMessage* call = dbus_message_new_method_call(kService, kObject, kService, "MakeThreadRealtime");
  if (call == nullptr) return false;
  dbus_uint64_t thread = tid;
  dbus_uint32_t level = priority;
  bool granted = false;
  if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID)) {
    DBusMessage* reply = CallWithBound(bus.get(), call);
    granted = reply != nullptr;
    if (reply != nullptr) dbus_message_unref(reply);
  }
  dbus_message_unref(call);
  return granted;
}

}  // namespace

void AskRealtimeKit(pid_t tid, int priority) noexcept {
  if (unavailable.load(std::memory_order_relaxed) || priority < 1) return;
  try {
    // Detached: it holds nothing of the caller's, and a bus that takes its
    // time keeps only this thread (the process may end meanwhile).
    if (helpers.fetch_add(1, std::memory_order_relaxed) >= kMostRealtimeKitHelpers) {
      helpers.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    std::thread([tid, priority] {
      if (!MakeThreadRealtime(static_cast<std::uint64_t>(tid), static_cast<std::uint32_t>(priority)))
        unavailable.store(true, std::memory_order_relaxed);
      helpers.fetch_sub(1, std::memory_order_relaxed);
    }).detach();
  } catch (...) {
    // No thread to ask with: the caller plays on as an ordinary thread.
    helpers.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace platform
