#pragma once

#include "platform/audio/pulse/PulseLibrary.h"

#include <chrono>
#include <functional>

#include "platform/AutoResetEvent.h"

namespace platform::audio {

// A connection to a PulseAudio server (or PipeWire's pulse server) on a
// threaded main loop of its own. Every wait for the server is bounded by
// one deadline, kServerReplyTimeout from Connect, for the connection's
// whole setting up.
class PulseLoop {
 public:
  enum class Outcome { Ready, NoServer, NoAnswer };

  PulseLoop();
  ~PulseLoop();
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  void Lock() { pa_threaded_mainloop_lock(loop_); }
  void Unlock() { pa_threaded_mainloop_unlock(loop_); }
  pa_context* Context() const { return context_; }
  pa_threaded_mainloop* Loop() const { return loop_; }
  // Set on the loop thread whenever something a waiter may look at changed.
  AutoResetEvent& Changed() { return changed_; }

  // Connects without starting a server of its own (no autospawn); a
  // refused or missing socket fails at once, a silent server at the
  // deadline.
  Outcome Connect();

  // Waits with the loop unlocked until `done`, checked with it locked,
  // holds; false at the deadline.
  bool WaitUntil(const std::function<bool()>& done);

  // Starts one query (with the loop locked) and waits, bounded, until its
  // callback sets `done` (and sets Changed); the query is cancelled either
  // way, so its callback never runs after this returns.
  template <class Start>
  bool RunQuery(const bool& done, Start start) {
    Lock();
    pa_operation* operation = start();
    Unlock();
    if (operation == nullptr) return false;
    const bool answered = WaitUntil([&] { return done; });
    Lock();
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    Unlock();
    return answered;
  }

  // Called on the loop thread when the connection fails; set before Connect.
  std::function<void()> onLost;

 private:
  static void OnState(pa_context* context, void* self);

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  AutoResetEvent changed_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace platform::audio
