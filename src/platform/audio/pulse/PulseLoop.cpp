/*
 * Runs one libpulse context on a loop thread and turns its callbacks into bounded waits. Connect
 * makes the context, starts the thread and waits for the state to settle; OnState calls Notify,
 * which wakes each thread in WaitUntil to test its condition again. Waiters and watches are lists
 * linked through their own nodes, guarded by the loop's lock. WaitUntil reads the context, so
 * Connect has to have made it first.
 */
#include "platform/audio/pulse/PulseLoop.h"

#include "platform/audio/Backend.h"

namespace platform::audio {

using Clock = std::chrono::steady_clock;

// Without libpulse there is no loop, and Connect says there is no server.
PulseLoop::PulseLoop() : loop_(Pulse().loaded ? pa_threaded_mainloop_new() : nullptr) {}

PulseLoop::~PulseLoop() {
  if (loop_ == nullptr) return;
  if (context_ != nullptr) {
    Lock();
    // Cleared before the disconnect, whose change of state would otherwise call back into an
    // object being destroyed.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    Unlock();
  }
  // Joins the loop thread, which only ever runs our short callbacks.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

PulseLoop::Deadline PulseLoop::DeadlineFromNow() { return Clock::now() + kServerReplyTimeout; }

PulseLoop::Outcome PulseLoop::Connect(Deadline deadline) {
  if (loop_ == nullptr) return Outcome::NoServer;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationName);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kApplicationId);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kApplicationId);
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kApplicationName, props);
  pa_proplist_free(props);
  if (context_ == nullptr) return Outcome::NoServer;
  pa_context_set_state_callback(context_, &PulseLoop::OnState, this);
  pa_context_set_subscribe_callback(context_, &PulseLoop::OnSubscription, this);
  // No lock is needed up to here, as the loop thread does not run until the start below.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return Outcome::NoServer;
  if (pa_threaded_mainloop_start(loop_) < 0) return Outcome::NoServer;
  pa_context_state_t state = PA_CONTEXT_CONNECTING;
  const bool settled = WaitUntil(
      [&] {
        state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      deadline);
  // A failed connection also meets the condition above, so an unsettled wait means the deadline
  // passed.
  if (!settled) return Outcome::NoAnswer;
  return state == PA_CONTEXT_READY ? Outcome::Ready : Outcome::NoServer;
}

bool PulseLoop::Alive() {
  if (context_ == nullptr) return false;
  Lock();
  const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
  Unlock();
  return ready;
}

bool PulseLoop::WaitUntil(const std::function<bool()>& done, Deadline deadline) {
  Waiter waiter;
  Lock();
  // Linked before the first test, so a Notify between Unlock and WaitFor still sets this waiter's
  // event. The node is on this stack and has to be unlinked before returning.
  waiter.next = waiters_;
  waiters_ = &waiter;
  bool ready = false;
  for (;;) {
    ready = done();
    if (ready || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) break;
    // Worked out anew each round, so wakeups for others do not extend the wait: 500 ms into 2000,
    // 1500 are left.
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    Unlock();
    waiter.woken.WaitFor(left);
    Lock();
  }
  for (Waiter** link = &waiters_; *link != nullptr; link = &(*link)->next)
    if (*link == &waiter) {
      *link = waiter.next;
      break;
    }
  Unlock();
  return ready;
}

void PulseLoop::Notify() {
  for (Waiter* waiter = waiters_; waiter != nullptr; waiter = waiter->next) waiter->woken.Set();
}

void PulseLoop::WatchSinkInputsLocked(SinkInputWatch& watch) {
  // Linking the head a second time would make it its own next, and OnSubscription would never
  // reach the end.
  if (watch.linked) return;
  watch.next = watches_;
  watches_ = &watch;
  watch.linked = true;
  if (subscribed_) return;
  subscribed_ = true;
  if (pa_operation* subscribed = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
    pa_operation_unref(subscribed);
}

void PulseLoop::UnwatchSinkInputsLocked(SinkInputWatch& watch) {
  if (!watch.linked) return;
  for (SinkInputWatch** link = &watches_; *link != nullptr; link = &(*link)->next)
    if (*link == &watch) {
      *link = watch.next;
      break;
    }
  watch.linked = false;
}

void PulseLoop::OnState(pa_context*, void* self) { static_cast<PulseLoop*>(self)->Notify(); }

void PulseLoop::OnSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  // The next link is read after the callback returns, so a callback must not destroy its own
  // watch.
  for (SinkInputWatch* watch = static_cast<PulseLoop*>(self)->watches_; watch != nullptr; watch = watch->next)
    watch->changed(watch->data);
}

}  // namespace platform::audio
