#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace platform {

// A fixed-capacity, lock-free queue from one writer thread to one reader
// thread. Push and Pop never block or allocate, so either side may be an
// audio callback.
template <class T, std::size_t Capacity>
class SpscQueue {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  bool Push(const T& value) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
    slots_[tail % kCapacity] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  bool Empty() const noexcept {
    return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
  }

  bool Pop(T& value) noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    value = slots_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  std::array<T, kCapacity> slots_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace platform
