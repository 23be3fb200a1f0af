#pragma once

#include <atomic>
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

  void Set() noexcept {
    if (signalled_.exchange(1, std::memory_order_release) == 0) signalled_.notify_one();
  }

  void Wait() noexcept {
    while (signalled_.exchange(0, std::memory_order_acquire) == 0) {
      signalled_.wait(0, std::memory_order_relaxed);
    }
  }

 private:
  std::atomic<std::int32_t> signalled_{0};
};

}  // namespace platform
