#pragma once

#include "platform/audio/pulse/PulseLibrary.h"

#include <chrono>
#include <functional>

#include "platform/AutoResetEvent.h"

namespace platform::audio {

// A connection to a PulseAudio server (or PipeWire's pulse server) on a
// threaded main loop of its own, shared by every stream and question of
// the stack that holds it. Every wait for the server is bounded by the
// deadline of the call it serves (kServerReplyTimeout from that call's
// start), and ends early once the connection has failed.
class PulseLoop {
 public:
  enum class Outcome { Ready, NoServer, NoAnswer };
  using Deadline = std::chrono::steady_clock::time_point;

  PulseLoop();
  ~PulseLoop();
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  // kServerReplyTimeout from now: the bound of one call into the stack.
  static Deadline DeadlineFromNow();

  void Lock() { pa_threaded_mainloop_lock(loop_); }
  void Unlock() { pa_threaded_mainloop_unlock(loop_); }
  pa_context* Context() const { return context_; }
  pa_threaded_mainloop* Loop() const { return loop_; }
  // On the loop thread (or with the loop locked), whenever something a
  // waiter may look at changed: wakes every waiter, whichever thread.
  void Notify();

  // Connects without starting a server of its own (no autospawn); a
  // refused or missing socket fails at once, a silent server at the
  // deadline.
  Outcome Connect(Deadline deadline);

  // Whether the connection is still up (a dead server's is not).
  bool Alive();

  // Waits with the loop unlocked until `done`, checked with it locked,
  // holds; false at the deadline, or once the connection has failed.
  bool WaitUntil(const std::function<bool()>& done, Deadline deadline);

  // Starts one query (with the loop locked) and waits, bounded, until its
  // callback sets `done` (and calls Notify); the query is cancelled either
  // way, so its callback never runs after this returns.
  template <class Start>
  bool RunQuery(const bool& done, Deadline deadline, Start start) {
    Lock();
    pa_operation* operation = start();
    Unlock();
    if (operation == nullptr) return false;
    const bool answered = WaitUntil([&] { return done; }, deadline);
    Lock();
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    Unlock();
    return answered;
  }

  // A stream's wish to hear each time a playback stream (a sink input)
  // comes, goes or changes on the server; called on the loop thread.
  struct SinkInputWatch {
    void (*changed)(void* data) = nullptr;
    void* data = nullptr;
    SinkInputWatch* next = nullptr;
    bool linked = false;
  };
  // With the loop locked; unwatching one never watched does nothing.
  void WatchSinkInputsLocked(SinkInputWatch& watch);
  void UnwatchSinkInputsLocked(SinkInputWatch& watch);

 private:
  // A thread in WaitUntil, woken by Notify.
  struct Waiter {
    AutoResetEvent woken;
    Waiter* next = nullptr;
  };

  static void OnState(pa_context* context, void* self);
  static void OnSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* self);

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  // With the loop locked.
  Waiter* waiters_ = nullptr;
  SinkInputWatch* watches_ = nullptr;
  bool subscribed_ = false;
};

}  // namespace platform::audio
