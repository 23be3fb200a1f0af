#include "platform/RealtimeKit.h"

#include <dbus/dbus.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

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
      if (!dbus_bus_register(connection_, &error)) Release();
    }
    dbus_error_free(&error);
  }
  ~SystemBus() { Release(); }
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  DBusConnection* get() const { return connection_; }

 private:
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
  if (!LimitRealtimeBudget()) return false;
  const SystemBus bus;
  if (bus.get() == nullptr) return false;
  DBusMessage* call = dbus_message_new_method_call(kService, kObject, kService, "MakeThreadRealtime");
  if (call == nullptr) return false;
  dbus_uint64_t thread = tid;
  dbus_uint32_t level = priority;
  bool granted = false;
  if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID)) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus.get(), call, kReplyTimeoutMs, &error);
    granted = reply != nullptr && !dbus_error_is_set(&error);
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_error_free(&error);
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
    std::thread([tid, priority] {
      if (!MakeThreadRealtime(static_cast<std::uint64_t>(tid), static_cast<std::uint32_t>(priority)))
        unavailable.store(true, std::memory_order_relaxed);
    }).detach();
  } catch (...) {
    // No thread to ask with: the caller plays on as an ordinary thread.
  }
}

}  // namespace platform
