#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/MemoryRegion.h"

namespace platform::audio {

// A fixed ring of whole frames from one writer thread (a stack's sound
// thread) to one reader thread, allocated once. Write and Read never
// block, allocate or lock, so the writer may be an audio callback; each
// side owns its own position and publishes it with release order.
class CaptureRing {
 public:
  CaptureRing(std::size_t frames, std::uint16_t frameBytes);
  CaptureRing(const CaptureRing&) = delete;
  CaptureRing& operator=(const CaptureRing&) = delete;

  // False when the memory could not be had.
  explicit operator bool() const { return static_cast<bool>(memory_); }
  std::size_t CapacityFrames() const { return capacityFrames_; }

  // Writer: copies as many of `frames` frames as there is room for and
  // returns how many; the rest do not fit.
  std::size_t Write(const std::byte* src, std::size_t frames) noexcept;
  // Reader: copies up to `maxFrames` of the oldest frames to `dst` and
  // returns how many.
  std::size_t Read(std::byte* dst, std::size_t maxFrames) noexcept;
  // Either side: frames written and not yet read.
  std::size_t Available() const noexcept;

 private:
  const std::size_t frameBytes_;
  const std::size_t capacityFrames_;
  MemoryRegion memory_;
  // Frames written and read since the start; only their writer stores each.
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> read_{0};
};

}  // namespace platform::audio
