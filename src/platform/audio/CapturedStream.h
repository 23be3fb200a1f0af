#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/AutoResetEvent.h"
#include "platform/WaveFormat.h"
#include "platform/audio/CaptureRing.h"

namespace platform::audio {

// What a capture stream's sound thread hands its reader: the ring of
// captured frames, what was lost, whether the source failed, and the rate
// the stack captures at. Held by a shared pointer where the sound thread
// may outlive the device (ALSA's, stuck in a stalled plugin).
//
// Threads: the sound thread calls Deliver, Lost, Fail and SetCapturedRate;
// the reader calls Read and WaitForFrames; anyone the rest. Nothing here
// blocks the sound thread, allocates or locks.
class CapturedStream {
 public:
  // How much the ring holds: the reader may fall this far behind.
  static constexpr std::chrono::seconds kRingSeconds{4};

  explicit CapturedStream(const WaveFormat& format);
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  // False when the ring could not be allocated.
  bool Allocated() const { return static_cast<bool>(ring_); }

  // Sound thread: `bytes` bytes of captured audio, whole frames or not (a
  // frame split between two calls is joined). What the ring has no room
  // for is lost, and counted.
  void Deliver(const std::byte* data, std::size_t bytes) noexcept;
  // Sound thread: the stack lost audio before it reached us (an overrun at
  // the card, a hole in the server's stream): `frames` of it, 0 when the
  // stack does not say how much.
  void Lost(std::uint64_t frames) noexcept;
  // Sound thread: the source went away; a waiting reader wakes.
  void Fail() noexcept;
  void SetCapturedRate(std::uint32_t rate) noexcept { capturedRate_.store(rate, std::memory_order_relaxed); }

  std::size_t Read(std::byte* dst, std::size_t maxFrames) noexcept { return ring_.Read(dst, maxFrames); }
  std::size_t AvailableFrames() const noexcept { return ring_.Available(); }
  bool WaitForFrames(std::chrono::milliseconds timeout, std::size_t frames) noexcept;
  bool Failed() const noexcept { return failed_.load(std::memory_order_acquire); }
  std::uint64_t Overruns() const noexcept { return overruns_.load(std::memory_order_relaxed); }
  std::uint64_t LostFrames() const noexcept { return lostFrames_.load(std::memory_order_relaxed); }
  std::uint32_t CapturedRate() const noexcept { return capturedRate_.load(std::memory_order_relaxed); }
  std::uint16_t FrameBytes() const noexcept { return frameBytes_; }

 private:
  void Dropped(std::uint64_t frames) noexcept;

  const std::uint16_t frameBytes_;
  CaptureRing ring_;
  AutoResetEvent arrived_;
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> overruns_{0};
  std::atomic<std::uint64_t> lostFrames_{0};
  std::atomic<std::uint32_t> capturedRate_{0};
  // Sound thread only: the start of a frame the last Deliver ended inside,
  // and whether the ring was full at the last delivery (one overrun lasts
  // until something fits again).
  std::array<std::byte, 64> partial_{};
  std::size_t partialBytes_ = 0;
  bool overflowing_ = false;
};

}  // namespace platform::audio
