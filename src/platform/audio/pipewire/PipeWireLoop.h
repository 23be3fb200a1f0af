#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <spa/utils/hook.h>
#pragma GCC diagnostic pop

#include "platform/audio/Backend.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;

namespace platform::audio {

// How long a call waits for the context's data thread, which answers
// within one cycle's work: a thread that has not answered by then is
// stuck, and the call gives up.
inline constexpr std::chrono::milliseconds kDataThreadWait{250 * kSanitizerSlowdown};

// A connection to the PipeWire server on a thread loop of its own, with a
// context and a core, shared by every stream and question of the stack
// that holds it (their callbacks all run on its thread). Every wait for
// the server is a timed wait on the loop up to the deadline of the call it
// serves (kServerReplyTimeout from that call's start), so a frozen server
// costs each call that at most.
class PipeWireLoop {
 public:
  enum class Outcome { Ready, NoServer };

  // `threadName` names the loop's thread; `dataThreadName` the context's
  // data thread, once it runs (see RaiseDataThread).
  PipeWireLoop(const char* threadName, const char* dataThreadName);
  ~PipeWireLoop();
  PipeWireLoop(const PipeWireLoop&) = delete;
  PipeWireLoop& operator=(const PipeWireLoop&) = delete;

  // A missing or refusing socket fails at once.
  Outcome Connect();

  // kServerReplyTimeout from now, on the loop's clock: the bound of one
  // call into the stack.
  timespec DeadlineFromNow() const;

  // Loop thread, once a stream runs: the context's data thread answers the
  // graph's every cycle for the streams (takes what they queued, asks for
  // more), so it runs real-time as the loop thread does, where that is
  // granted: an ordinary thread on a busy machine misses cycles, which
  // the graph then runs without the stream. libpipewire would only raise
  // it with its real-time module, which a plain client's configuration
  // does not load. Started with the context, by the thread that made this
  // loop, it would also show under that thread's name; it gets its own.
  // Asked of the data thread itself, which does it at its next wakeup.
  void RaiseDataThread();
  // The name RaiseDataThread gives that thread, for a caller on it.
  const char* DataThreadName() const { return dataThreadName_; }

  // Runs `call(data)` on the context's data thread, and returns once it
  // has run: what a real-time stream's callback owns is changed only
  // there. That thread runs nothing but the streams' callbacks, which
  // never block, so the wait is as long as one cycle's work; false if it
  // has not run within kDataThreadWait (it may still run later: `data`
  // must outlive the loop then).
  bool RunOnDataThread(void (*call)(void* data), void* data);

  void Lock();
  void Unlock();
  void Signal();
  pw_core* Core() const { return core_; }
  bool Broken() const { return broken_; }  // with the loop locked
  // Whether the connection is still up (a dead server's is not).
  bool Alive();

  // With the loop locked: waits until `done()` or the deadline; false at
  // the deadline.
  template <class Done>
  bool WaitLocked(Done done, const timespec& deadline) {
    while (!done()) {
      if (!TimedWaitLocked(deadline)) return done();
    }
    return true;
  }

  // With the loop locked: a round trip to the server; true once every
  // event it sent before it has arrived.
  bool SyncLocked(const timespec& deadline);

  // A stream's wish to hear, on the loop thread, that the server reported
  // a fatal error or the connection broke.
  struct BrokenWatch {
    void (*onBroken)(void* data) = nullptr;
    void* data = nullptr;
    BrokenWatch* next = nullptr;
    bool linked = false;
  };
  // With the loop locked; unwatching one never watched does nothing.
  void WatchLocked(BrokenWatch& watch);
  void UnwatchLocked(BrokenWatch& watch);

 private:
  // A round trip under way (SyncLocked), on the caller's stack.
  struct PendingSync {
    int seq = 0;
    bool done = false;
    PendingSync* next = nullptr;
  };

  bool TimedWaitLocked(const timespec& deadline);  // false at the deadline
  static void OnDone(void* self, std::uint32_t id, int seq);
  static void OnError(void* self, std::uint32_t id, int seq, int res, const char* message);

  const char* dataThreadName_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  // Guarded by the loop lock.
  PendingSync* syncs_ = nullptr;
  BrokenWatch* watches_ = nullptr;
  bool broken_ = false;
};

// An audio node of the graph, as the registry shows it.
struct PipeWireNode {
  std::string name;
  std::string mediaClass;   // "Audio/Sink", "Audio/Source", ...
  std::string description;  // its description, else its nick, else its name
  // The session manager's default sink (or source) of its class.
  bool isDefault = false;
};

inline bool IsSource(const PipeWireNode& node) {
  return node.mediaClass == "Audio/Source" || node.mediaClass == "Audio/Source/Virtual" ||
         node.mediaClass == "Audio/Duplex";
}
inline bool IsSink(const PipeWireNode& node) {
  return node.mediaClass == "Audio/Sink" || node.mediaClass == "Audio/Duplex";
}
// The pulse server's name for what a sink plays, after the sink's.
inline constexpr const char* kMonitorSuffix = ".monitor";

// Whether a listing marks the defaults, which costs one more round trip
// to the server (a probe only asks whether there is a sink).
enum class NodeDefaults { Marked, Unmarked };

// With the loop locked: the graph's audio nodes, from one listing of the
// server's objects, the defaults marked unless asked not to; nullopt when
// the server did not answer by the deadline.
std::optional<std::vector<PipeWireNode>> ListAudioNodesLocked(PipeWireLoop& loop, const timespec& deadline,
                                                              NodeDefaults defaults = NodeDefaults::Marked);

}  // namespace platform::audio
