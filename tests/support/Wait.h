#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace testsupport {

// A time the program must keep (closing within a second, say), stretched
// by SIGGEN_SANITIZER_SLOWDOWN in the sanitizer builds: their checks at
// exit (LeakSanitizer's scan) and their slower code are not the program's.
inline double TimeBound(double seconds) {
  const char* factor = std::getenv("SIGGEN_SANITIZER_SLOWDOWN");
  return factor != nullptr ? seconds * std::atof(factor) : seconds;
}

// Polls `condition` until it holds or `timeout` has passed; true if it held.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
