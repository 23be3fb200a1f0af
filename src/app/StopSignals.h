#pragma once

#include <signal.h>

#include <chrono>

// The signals a user or a session sends to end a program (SIGINT from
// Ctrl+C, SIGTERM, SIGHUP when the terminal goes, SIGQUIT), blocked from the
// object's making to the process's exit and taken synchronously, so that a run without a window
// stops in order at every moment, its device released, whether the signal
// comes before the first sample or an hour in. Made before anything starts
// a thread (the probe's connection to the sound server, the worker, the
// capture): every thread inherits the mask, so the signals reach only the
// loop that takes them.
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
  sigset_t set_;
};
