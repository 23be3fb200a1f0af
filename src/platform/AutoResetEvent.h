#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// An auto-reset event: Set() signals it, Wait() blocks until it is
// signalled and clears it, so each Set releases at most one Wait.
// Set() never blocks or allocates, so the audio callback may call it.
class AutoResetEvent {
 public:
  AutoResetEvent() = default;
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set() noexcept;
  void Wait() noexcept;
  // Waits at most `timeout`; true when the event was signalled (and is now
  // cleared), false when the time ran out first.
  bool WaitFor(std::chrono::nanoseconds timeout) noexcept;

 private:
  // 1 when signalled. On Linux the sleeping waiter parks on this word with
  // a futex, which has the timed wait std::atomic::wait lacks.
  std::atomic<std::int32_t> signalled_{0};
};

}  // namespace platform
