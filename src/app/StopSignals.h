#pragma once

#include <chrono>

#if !defined(_WIN32)
#include <signal.h>
#endif

// The signals a user or a session sends to end a program (SIGINT from
// Ctrl+C, SIGTERM, SIGHUP when the terminal goes, SIGQUIT), blocked from the
// object's making to the process's exit and taken synchronously, so that a run without a window
// stops in order at every moment, its device released, whether the signal
// comes before the first sample or an hour in. Made before anything starts
// a thread (the probe's connection to the sound server, the worker, the
// capture): every thread inherits the mask, so the signals reach only the
// loop that takes them.
//
// On Windows the same stops are the console's events: Ctrl+C and
// Ctrl+Break are taken as SIGINT, closing the console, logging off and
// shutting down as SIGHUP (the console going, as the terminal goes on
// Linux), so that the exit statuses are those of Linux.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that has come, taken, waiting at most `timeout` for one; 0
  // when none came.
  int Take(std::chrono::nanoseconds timeout = std::chrono::nanoseconds::zero());

 private:
#if !defined(_WIN32)
  sigset_t set_;
#endif
};
