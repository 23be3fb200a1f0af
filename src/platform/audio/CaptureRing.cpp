/*
 * Moves whole frames between one writer and one reader through two counters that only grow. Their
 * difference is the fill level, and each counter modulo the capacity is a position in memory, so a
 * full ring and an empty one are never confused. Each side loads its own counter relaxed and the
 * other's with acquire, copies, and then publishes its progress.
 */
#include "platform/audio/CaptureRing.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

CaptureRing::CaptureRing(std::size_t frames, std::uint16_t frameBytes)
    : frameBytes_(frameBytes), capacityFrames_(frames), memory_(frames * frameBytes) {
  // Touched now, so that the sound thread never takes the page faults of a
  // first write (the kernel zeroing a fresh page) while it captures.
  if (memory_) std::memset(memory_.data(), 0, memory_.size());
}

std::size_t CaptureRing::Write(const std::byte* src, std::size_t frames) noexcept {
  if (!memory_ || capacityFrames_ == 0) return 0;
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  const std::uint64_t room = capacityFrames_ - (written - read_.load(std::memory_order_acquire));
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, room));
  const std::size_t at = static_cast<std::size_t>(written % capacityFrames_);
  // The copy is split where the memory ends. With 8 frames of capacity, 14 written and 9 read,
  // there is room for 3: they start at index 6, so 2 go to the end and 1 to the front.
  const std::size_t first = std::min(n, capacityFrames_ - at);
  std::memcpy(memory_.data() + at * frameBytes_, src, first * frameBytes_);
  std::memcpy(memory_.data(), src + first * frameBytes_, (n - first) * frameBytes_);
  // Stored after the copies, with release, so a reader that sees the new count also sees the
  // frames behind it.
  written_.store(written + n, std::memory_order_release);
  return n;
}

std::size_t CaptureRing::Read(std::byte* dst, std::size_t maxFrames) noexcept {
  if (!memory_ || capacityFrames_ == 0) return 0;
  const std::uint64_t read = read_.load(std::memory_order_relaxed);
  const std::uint64_t ready = written_.load(std::memory_order_acquire) - read;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(maxFrames, ready));
  const std::size_t at = static_cast<std::size_t>(read % capacityFrames_);
  const std::size_t first = std::min(n, capacityFrames_ - at);
  std::memcpy(dst, memory_.data() + at * frameBytes_, first * frameBytes_);
  std::memcpy(dst + first * frameBytes_, memory_.data(), (n - first) * frameBytes_);
  // Only now may the writer reuse these frames; published before the copy, they could be
  // overwritten while being read.
  read_.store(read + n, std::memory_order_release);
  return n;
}

std::size_t CaptureRing::Available() const noexcept {
  // The read count is loaded first: the other way round, the reader could pass the older written
  // count in between and the unsigned difference would wrap.
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  return static_cast<std::size_t>(written_.load(std::memory_order_acquire) - read);
}

}  // namespace platform::audio
