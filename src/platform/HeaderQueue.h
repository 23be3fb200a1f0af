#pragma once

#include "platform/SpscQueue.h"
#include "platform/WaveHeader.h"

namespace platform {

// The buffers written to a device, from the thread that writes them to the
// device's sound thread.
class HeaderQueue {
 public:
  static constexpr std::size_t kCapacity = 8;

  bool Push(WaveHeader* header) noexcept { return queue_.Push(header); }
  bool Empty() const noexcept { return queue_.Empty(); }
  // The oldest buffer, or nullptr when there is none.
  WaveHeader* Pop() noexcept {
    WaveHeader* header = nullptr;
    return queue_.Pop(header) ? header : nullptr;
  }

 private:
  SpscQueue<WaveHeader*, kCapacity> queue_;
};

}  // namespace platform
