#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "platform/WaveHeader.h"

namespace platform {

// A fixed-capacity, lock-free queue of buffers from one writer (the thread
// that writes to the device) to one reader (the audio callback). Push and
// Pop never block or allocate.
class HeaderQueue {
 public:
  static constexpr std::size_t kCapacity = 8;

  bool Push(WaveHeader* header) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
    slots_[tail % kCapacity] = header;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  bool Empty() const noexcept {
    return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
  }

  WaveHeader* Pop() noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    WaveHeader* header = slots_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return header;
  }

 private:
  std::array<WaveHeader*, kCapacity> slots_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace platform
