/*
 * Turns the byte runs of a sound thread into whole frames in a ring, and keeps count of what was
 * lost on the way. Deliver and Fail set the arrival event, on which WaitForFrames sleeps until
 * enough frames are there, the source has failed or the time is up.
 */
#include "platform/audio/CapturedStream.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

namespace {

std::size_t RingFrames(const WaveFormat& format) {
  return static_cast<std::size_t>(format.samplesPerSec) * CapturedStream::kRingSeconds.count();
}

}  // namespace

CapturedStream::CapturedStream(const WaveFormat& format)
    : frameBytes_(format.blockAlign), ring_(RingFrames(format), format.blockAlign) {}

void CapturedStream::Deliver(const std::byte* data, std::size_t bytes) noexcept {
  // The join buffer holds 64 bytes, so a wider frame could not be pieced together, and a frame
  // size of zero would divide by zero below.
  if (frameBytes_ == 0 || frameBytes_ > partial_.size()) return;
  std::size_t frames = 0, wrote = 0;
  if (partialBytes_ > 0) {
    const std::size_t joined = std::min(bytes, frameBytes_ - partialBytes_);
    std::memcpy(partial_.data() + partialBytes_, data, joined);
    partialBytes_ += joined;
    data += joined;
    bytes -= joined;
    if (partialBytes_ < frameBytes_) return;
    partialBytes_ = 0;
    ++frames;
    wrote += ring_.Write(partial_.data(), 1);
  }
  const std::size_t whole = bytes / frameBytes_;
  frames += whole;
  wrote += ring_.Write(data, whole);
  // With 6-byte frames, a delivery of 10 bytes writes one frame and keeps 4 bytes; the next one's
  // first 2 bytes complete that frame.
  partialBytes_ = bytes - whole * frameBytes_;
  std::memcpy(partial_.data(), data + whole * frameBytes_, partialBytes_);
  if (wrote < frames) {
    Dropped(frames - wrote);
  } else if (frames > 0) {
    // Only a delivery that fits completely ends an overrun, so three overfull ones in a row count
    // as one overrun while their lost frames add up.
    overflowing_ = false;
  }
  if (wrote > 0) arrived_.Set();
}

void CapturedStream::Dropped(std::uint64_t frames) noexcept {
  lostFrames_.fetch_add(frames, std::memory_order_relaxed);
  if (!overflowing_) overruns_.fetch_add(1, std::memory_order_relaxed);
  overflowing_ = true;
}

void CapturedStream::Lost(std::uint64_t frames) noexcept {
  lostFrames_.fetch_add(frames, std::memory_order_relaxed);
  // Counted even when `frames` is 0, so a loss of unknown length still shows up as an overrun.
  overruns_.fetch_add(1, std::memory_order_relaxed);
}

void CapturedStream::Fail() noexcept {
  // The flag is set before the event, so the reader this wakes finds it already true.
  failed_.store(true, std::memory_order_release);
  arrived_.Set();
}

bool CapturedStream::WaitForFrames(std::chrono::milliseconds timeout, std::size_t frames) noexcept {
  using Clock = std::chrono::steady_clock;
  // More than the ring's capacity could never be available at once, so a larger request is cut
  // down to it.
  const std::size_t wanted = std::clamp<std::size_t>(frames, 1, ring_.CapacityFrames());
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (ring_.Available() >= wanted) return true;
    // A failed source sends nothing more: what the ring holds is all.
    if (Failed()) return ring_.Available() >= wanted;
    // The event may come with too few frames, so each round waits only for what is left until the
    // one deadline.
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    arrived_.WaitFor(left);
  }
}

}  // namespace platform::audio
