#include "platform/audio/pipewire/PipeWireLoop.h"

#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Realtime.h"
#include "platform/audio/Backend.h"
#include "platform/audio/pipewire/PipeWireHeaders.h"

namespace platform::audio {

namespace {

// Whether a PipeWire server's socket is where libpipewire would connect
// (PIPEWIRE_REMOTE, else pipewire-0, in PIPEWIRE_RUNTIME_DIR or
// XDG_RUNTIME_DIR, then /run/pipewire). Where there is none, PipeWire is
// not asked at all: loading libpipewire and the modules its context loads
// costs a start on another stack about 10 ms.
bool ServerSocketExists() {
  const auto isSocket = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  };
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  const std::string name = remote != nullptr && remote[0] != '\0' ? remote : "pipewire-0";
  if (name.front() == '/') return isSocket(name);
  const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
  if (runtime == nullptr) runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && isSocket(std::string(runtime) + "/" + name)) return true;
  return isSocket("/run/pipewire/" + name);
}

void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

PipeWireLoop::PipeWireLoop(const char* threadName, const char* dataThreadName) : dataThreadName_(dataThreadName) {
  // Without a server or libpipewire there is no loop, and Connect says
  // there is no server.
  if (!ServerSocketExists() || !PipeWire().loaded) return;
  InitialiseOnce();
  loop_ = pw_thread_loop_new(threadName, nullptr);
  if (loop_ == nullptr) return;
  pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, kApplicationName, PW_KEY_APP_ID, kApplicationId,
                                           PW_KEY_APP_ICON_NAME, kApplicationId, nullptr);
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), props, 0);
}

PipeWireLoop::~PipeWireLoop() {
  if (loop_ == nullptr) return;
  if (core_ != nullptr) {
    Lock();
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
    Unlock();
  }
  // Joins the loop thread, which only ever runs our short callbacks.
  pw_thread_loop_stop(loop_);
  if (context_ != nullptr) pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
}

PipeWireLoop::Outcome PipeWireLoop::Connect() {
  if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) return Outcome::NoServer;
  Lock();
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ != nullptr) {
    static const pw_core_events events = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.done = &PipeWireLoop::OnDone;
      e.error = &PipeWireLoop::OnError;
      return e;
    }();
    pw_core_add_listener(core_, &coreListener_, &events, this);
  }
  Unlock();
  return core_ != nullptr ? Outcome::Ready : Outcome::NoServer;
}

timespec PipeWireLoop::DeadlineFromNow() const {
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, std::chrono::nanoseconds(kServerReplyTimeout).count());
  return deadline;
}

bool PipeWireLoop::Alive() {
  if (core_ == nullptr) return false;
  Lock();
  const bool alive = !broken_;
  Unlock();
  return alive;
}

void PipeWireLoop::WatchLocked(BrokenWatch& watch) {
  if (watch.linked) return;
  watch.next = watches_;
  watches_ = &watch;
  watch.linked = true;
}

void PipeWireLoop::UnwatchLocked(BrokenWatch& watch) {
  if (!watch.linked) return;
  for (BrokenWatch** link = &watches_; *link != nullptr; link = &(*link)->next)
    if (*link == &watch) {
      *link = watch.next;
      break;
    }
  watch.linked = false;
}

void PipeWireLoop::RaiseDataThread() {
  pw_data_loop* data = context_ != nullptr ? pw_context_get_data_loop(context_) : nullptr;
  if (data == nullptr) return;
  pw_loop_invoke(
      pw_data_loop_get_loop(data),
      [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* name) {
        RaiseToRealtime(kSoundThreadPriority, static_cast<const char*>(name));
        return 0;
      },
      0, nullptr, 0, false, const_cast<char*>(dataThreadName_));
}

bool PipeWireLoop::RunOnDataThread(void (*call)(void* data), void* data) {
  pw_data_loop* dataLoop = context_ != nullptr ? pw_context_get_data_loop(context_) : nullptr;
  if (dataLoop == nullptr) {
    call(data);
    return true;
  }
  // The request is shared with the call: libpipewire's own wait for it
  // ends early when a signal interrupts it, and the call then runs later,
  // so it must not live on this stack. The two flags make each hand-over
  // one the thread sanitizer sees (libpipewire's queue and eventfd are
  // not), so that what the call reads and writes is ordered with the
  // caller's work before and after.
  struct Call {
    void (*call)(void*);
    void* data;
    std::atomic<bool> posted{false}, done{false};
  };
  auto request = std::make_shared<Call>();
  request->call = call;
  request->data = data;
  request->posted.store(true, std::memory_order_release);
  const auto handed = [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* user) {
    std::unique_ptr<std::shared_ptr<Call>> held(static_cast<std::shared_ptr<Call>*>(user));
    Call& request = **held;
    (void)request.posted.load(std::memory_order_acquire);
    request.call(request.data);
    request.done.store(true, std::memory_order_release);
    return 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + kDataThreadWait;
  for (;;) {
    auto* shared = new std::shared_ptr<Call>(request);
    // -EPIPE: the loop's queue is full and the call was not queued.
    if (pw_loop_invoke(pw_data_loop_get_loop(dataLoop), handed, 0, nullptr, 0, true, shared) != -EPIPE) break;
    delete shared;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (!request->done.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

void PipeWireLoop::Lock() { pw_thread_loop_lock(loop_); }
void PipeWireLoop::Unlock() { pw_thread_loop_unlock(loop_); }
void PipeWireLoop::Signal() { pw_thread_loop_signal(loop_, false); }

bool PipeWireLoop::TimedWaitLocked(const timespec& deadline) {
  // libpipewire takes the deadline by a pointer to non-const, and only reads it.
  timespec until = deadline;
  return pw_thread_loop_timed_wait_full(loop_, &until) != -ETIMEDOUT;
}

bool PipeWireLoop::SyncLocked(const timespec& deadline) {
  if (broken_) return false;
  // Each caller's round trip is its own, so that calls from several
  // threads on the one connection never take another's answer for theirs.
  PendingSync pending;
  pending.seq = pw_core_sync(core_, PW_ID_CORE, 0);
  pending.next = syncs_;
  syncs_ = &pending;
  const bool answered = WaitLocked([&] { return pending.done || broken_; }, deadline) && !broken_;
  for (PendingSync** link = &syncs_; *link != nullptr; link = &(*link)->next)
    if (*link == &pending) {
      *link = pending.next;
      break;
    }
  return answered;
}

void PipeWireLoop::OnDone(void* self, std::uint32_t id, int seq) {
  auto* loop = static_cast<PipeWireLoop*>(self);
  if (id == PW_ID_CORE)
    for (PendingSync* pending = loop->syncs_; pending != nullptr; pending = pending->next)
      if (pending->seq == seq) pending->done = true;
  loop->Signal();
}

void PipeWireLoop::OnError(void* self, std::uint32_t id, int, int res, const char*) {
  auto* loop = static_cast<PipeWireLoop*>(self);
  // Errors on the core itself (a broken connection is -EPIPE) end it;
  // errors on other objects are reported to their own listeners.
  if (id == PW_ID_CORE || res == -EPIPE) {
    loop->broken_ = true;
    for (BrokenWatch* watch = loop->watches_; watch != nullptr; watch = watch->next) watch->onBroken(watch->data);
  }
  loop->Signal();
}

namespace {

// What one listing of the registry gathers: the audio nodes, and the
// session manager's metadata of defaults.
struct Listing {
  std::vector<PipeWireNode> nodes;
  std::uint32_t defaultsId = SPA_ID_INVALID;
  std::string defaultSink, defaultSource;
};

// The node name in a default's value, {"name":"alsa_output.pci..."}.
std::string NameInValue(const char* value) {
  if (value == nullptr) return {};
  spa_json outer, object;
  spa_json_init(&outer, value, std::strlen(value));
  if (spa_json_enter_object(&outer, &object) <= 0) return {};
  char key[64];
  while (spa_json_get_string(&object, key, sizeof key) > 0) {
    if (std::strcmp(key, "name") == 0) {
      char name[1024];
      return spa_json_get_string(&object, name, sizeof name) > 0 ? name : "";
    }
    const char* skipped;
    if (spa_json_next(&object, &skipped) <= 0) break;
  }
  return {};
}

// With the loop locked: the sink and source the session manager links a
// stream to when it names none, from its "default" metadata (the default
// the user chose where it is there, else the one configured); left empty
// where there is no such metadata or it does not answer.
void ReadDefaultsLocked(PipeWireLoop& loop, pw_registry* registry, Listing& listing, const timespec& deadline) {
  if (listing.defaultsId == SPA_ID_INVALID) return;
  auto* metadata = static_cast<pw_metadata*>(
      pw_registry_bind(registry, listing.defaultsId, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
  if (metadata == nullptr) return;
  struct Defaults {
    std::string sink, source, configuredSink, configuredSource;
  } defaults;
  static const pw_metadata_events events = [] {
    pw_metadata_events e{};
    e.version = PW_VERSION_METADATA_EVENTS;
    e.property = [](void* data, std::uint32_t subject, const char* key, const char*, const char* value) {
      auto* found = static_cast<Defaults*>(data);
      if (subject != PW_ID_CORE || key == nullptr) return 0;
      if (std::strcmp(key, "default.audio.sink") == 0) found->sink = NameInValue(value);
      if (std::strcmp(key, "default.audio.source") == 0) found->source = NameInValue(value);
      if (std::strcmp(key, "default.configured.audio.sink") == 0) found->configuredSink = NameInValue(value);
      if (std::strcmp(key, "default.configured.audio.source") == 0) found->configuredSource = NameInValue(value);
      return 0;
    };
    return e;
  }();
  spa_hook listener{};
  pw_metadata_add_listener(metadata, &listener, &events, &defaults);
  const bool answered = loop.SyncLocked(deadline);
  spa_hook_remove(&listener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata));
  if (!answered) return;
  listing.defaultSink = !defaults.sink.empty() ? defaults.sink : defaults.configuredSink;
  listing.defaultSource = !defaults.source.empty() ? defaults.source : defaults.configuredSource;
}

}  // namespace

std::optional<std::vector<PipeWireNode>> ListAudioNodesLocked(PipeWireLoop& loop, const timespec& deadline,
                                                              NodeDefaults defaults) {
  Listing listing;
  pw_registry* registry = pw_core_get_registry(loop.Core(), PW_VERSION_REGISTRY, 0);
  if (registry == nullptr) return std::nullopt;
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                  const spa_dict* props) {
      auto* listing = static_cast<Listing*>(data);
      if (props == nullptr) return;
      if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
        if (name != nullptr && std::strcmp(name, "default") == 0) listing->defaultsId = id;
        return;
      }
      if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
      const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
      const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
      if (mediaClass == nullptr || std::strncmp(mediaClass, "Audio/", 6) != 0 || name == nullptr) return;
      // As the desktop's own tools show a node (a pipe sink has no description).
      const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
      if (description == nullptr || *description == '\0') description = spa_dict_lookup(props, PW_KEY_NODE_NICK);
      if (description == nullptr || *description == '\0') description = name;
      listing->nodes.push_back({name, mediaClass, description, false});
    };
    return e;
  }();
  spa_hook listener{};
  pw_registry_add_listener(registry, &listener, &events, &listing);
  const bool answered = loop.SyncLocked(deadline);
  spa_hook_remove(&listener);
  if (answered && defaults == NodeDefaults::Marked) ReadDefaultsLocked(loop, registry, listing, deadline);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
  if (!answered) return std::nullopt;
  for (PipeWireNode& node : listing.nodes)
    node.isDefault = (node.mediaClass == "Audio/Sink" && node.name == listing.defaultSink) ||
                     (node.mediaClass == "Audio/Source" && node.name == listing.defaultSource);
  return listing.nodes;
}

}  // namespace platform::audio
