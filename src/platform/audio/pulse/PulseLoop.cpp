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
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    Unlock();
  }
  // Joins the loop thread, which only ever runs our short callbacks.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

PulseLoop::Outcome PulseLoop::Connect() {
  deadline_ = Clock::now() + kServerReplyTimeout;
  if (loop_ == nullptr) return Outcome::NoServer;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationName);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kApplicationId);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kApplicationId);
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kApplicationName, props);
  pa_proplist_free(props);
  if (context_ == nullptr) return Outcome::NoServer;
  pa_context_set_state_callback(context_, &PulseLoop::OnState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return Outcome::NoServer;
  if (pa_threaded_mainloop_start(loop_) < 0) return Outcome::NoServer;
  pa_context_state_t state = PA_CONTEXT_CONNECTING;
  const bool settled = WaitUntil([&] {
    state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!settled) return Outcome::NoAnswer;
  return state == PA_CONTEXT_READY ? Outcome::Ready : Outcome::NoServer;
}

bool PulseLoop::WaitUntil(const std::function<bool()>& done) {
  for (;;) {
    Lock();
    const bool ready = done();
    Unlock();
    if (ready) return true;
    const Clock::duration left = deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    changed_.WaitFor(left);
  }
}

void PulseLoop::OnState(pa_context* context, void* self) {
  auto* loop = static_cast<PulseLoop*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && loop->onLost) loop->onLost();
  loop->changed_.Set();
}

}  // namespace platform::audio
