#include "app/StopSignals.h"

#include <pthread.h>

#include <ctime>
#include <initializer_list>

StopSignals::StopSignals() {
  sigemptyset(&set_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set_, signal);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

// The run's end is decided once the first signal is taken: a second one,
// sent while the device is released or the report is written, must not
// kill the process by its default action and change the status. What came
// is taken, and the signals stay blocked to the exit, which follows.
StopSignals::~StopSignals() {
  const timespec none{0, 0};
  while (sigtimedwait(&set_, nullptr, &none) > 0) {
  }
}

int StopSignals::Take(std::chrono::nanoseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
  // A wait broken by another signal (EINTR) counts as none of ours: the
  // callers look again within their own bound.
  const int signal = sigtimedwait(&set_, nullptr, &wait);
  return signal > 0 ? signal : 0;
}
