#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <spa/utils/hook.h>
#pragma GCC diagnostic pop

struct pw_thread_loop;
struct pw_context;
struct pw_core;

namespace platform::audio {

// A connection to the PipeWire server on a thread loop of its own, with a
// context and a core. Every wait for the server is a timed wait on the
// loop, up to one deadline (kServerReplyTimeout from Connect) for the
// connection's whole setting up, so a frozen server costs that once.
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

  void Lock();
  void Unlock();
  void Signal();
  pw_core* Core() const { return core_; }
  bool Broken() const { return broken_; }  // with the loop locked

  // With the loop locked: waits until `done()` or the deadline; false at
  // the deadline.
  template <class Done>
  bool WaitLocked(Done done) {
    while (!done()) {
      if (!TimedWaitLocked()) return done();
    }
    return true;
  }

  // With the loop locked: a round trip to the server; true once every
  // event it sent before it has arrived.
  bool SyncLocked();

  // Called on the loop thread when the server reports a fatal error or
  // the connection breaks; set before Connect.
  void (*onBroken)(void*) = nullptr;
  void* onBrokenData = nullptr;

 private:
  bool TimedWaitLocked();  // false at the deadline
  static void OnDone(void* self, std::uint32_t id, int seq);
  static void OnError(void* self, std::uint32_t id, int seq, int res, const char* message);

  const char* dataThreadName_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  timespec deadline_{};
  // Guarded by the loop lock.
  int syncSeq_ = 0;
  bool synced_ = false;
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

// With the loop locked: the graph's audio nodes, from one listing of the
// server's objects, the defaults marked; nullopt when the server did not
// answer in time.
std::optional<std::vector<PipeWireNode>> ListAudioNodesLocked(PipeWireLoop& loop);

}  // namespace platform::audio
