#include "platform/audio/QueuedDevice.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

namespace {

void MarkDone(WaveHeader& header) noexcept {
  header.flags.fetch_and(~std::uint32_t{kWaveHeaderInQueue}, std::memory_order_relaxed);
  header.flags.fetch_or(kWaveHeaderDone, std::memory_order_release);
}

}  // namespace

WaveResult QueuedDevice::PrepareHeader(WaveHeader& header) {
  if (header.data == nullptr || header.bufferLength == 0 || header.bufferLength % blockAlign_ != 0)
    return WaveResult::BadHeader;
  header.flags.fetch_or(kWaveHeaderPrepared, std::memory_order_relaxed);
  return WaveResult::Ok;
}

WaveResult QueuedDevice::Write(WaveHeader& header) {
  if (Failed()) return WaveResult::DeviceFailed;
  if (!header.Has(kWaveHeaderPrepared)) return WaveResult::NotPrepared;
  if (header.Has(kWaveHeaderInQueue)) return WaveResult::StillPlaying;
  header.flags.fetch_and(~std::uint32_t{kWaveHeaderDone}, std::memory_order_relaxed);
  header.flags.fetch_or(kWaveHeaderInQueue, std::memory_order_relaxed);
  if (!queue_.Push(&header)) {
    header.flags.fetch_and(~std::uint32_t{kWaveHeaderInQueue}, std::memory_order_relaxed);
    return WaveResult::QueueFull;
  }
  Queued();
  return WaveResult::Ok;
}

WaveResult QueuedDevice::UnprepareHeader(WaveHeader& header) {
  if (header.Has(kWaveHeaderInQueue)) return WaveResult::StillPlaying;
  header.flags.fetch_and(~std::uint32_t{kWaveHeaderPrepared}, std::memory_order_relaxed);
  return WaveResult::Ok;
}

std::size_t QueuedDevice::Take(std::byte* out, std::size_t bytes) noexcept {
  std::size_t copied = 0;
  while (copied < bytes) {
    if (playing_ == nullptr) {
      playing_ = queue_.Pop();
      offset_ = 0;
      if (playing_ == nullptr) break;
    }
    const std::size_t n = std::min<std::size_t>(bytes - copied, playing_->bufferLength - offset_);
    std::memcpy(out + copied, playing_->data + offset_, n);
    copied += n;
    offset_ += static_cast<std::uint32_t>(n);
    if (offset_ == playing_->bufferLength) {
      MarkDone(*playing_);
      playing_ = nullptr;
      event_.Set();
    }
  }
  return copied;
}

bool QueuedDevice::HasQueued() const noexcept { return playing_ != nullptr || !queue_.Empty(); }

void QueuedDevice::MarkAllDone() noexcept {
  if (playing_ != nullptr) MarkDone(*playing_);
  playing_ = nullptr;
  offset_ = 0;
  while (WaveHeader* header = queue_.Pop()) MarkDone(*header);
  event_.Set();
}

void QueuedDevice::Fail() noexcept {
  failed_.store(true, std::memory_order_release);
  MarkAllDone();
}

}  // namespace platform::audio
