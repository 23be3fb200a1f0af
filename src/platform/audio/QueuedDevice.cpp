#include "platform/audio/QueuedDevice.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

namespace {

// One read-modify-write clears InQueue and sets Done with release order, so
// a writer that sees the buffer out of the queue also sees every copy the
// sound thread made from it.
void MarkDone(WaveHeader& header) noexcept {
  std::uint32_t flags = header.flags.load(std::memory_order_relaxed);
  while (!header.flags.compare_exchange_weak(
      flags, (flags & ~std::uint32_t{kWaveHeaderInQueue}) | kWaveHeaderDone, std::memory_order_release,
      std::memory_order_relaxed)) {
  }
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
  // A failure between the check above and the push may have emptied the
  // queue before the buffer was in it: then nobody returns it, and the
  // writer must hear of the failure now (its Reset returns the buffer).
  // Both sides change the flag with a read-modify-write: whichever comes
  // second in its order sees the other (this one the failure; Fail's the
  // push, by the release here), as fences would, but in terms the thread
  // sanitizer follows.
  bool failed = false;
  if (!failed_.compare_exchange_strong(failed, false, std::memory_order_acq_rel, std::memory_order_acquire))
    return WaveResult::DeviceFailed;
  Queued();
  return WaveResult::Ok;
}

WaveResult QueuedDevice::UnprepareHeader(WaveHeader& header) {
  if (header.Has(kWaveHeaderInQueue)) return WaveResult::StillPlaying;
  header.flags.fetch_and(~std::uint32_t{kWaveHeaderPrepared}, std::memory_order_relaxed);
  return WaveResult::Ok;
}

void QueuedDevice::Release(WaveHeader& header) noexcept {
  MarkDone(header);
  event_.Set();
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
    taken_ += n;
    if (offset_ == playing_->bufferLength) {
      if (releaseAhead_ == kReleaseWhenCopied || copiedCount_ == HeaderQueue::kCapacity)
        Release(*playing_);
      else
        copied_[copiedCount_++] = {playing_, taken_};
      playing_ = nullptr;
    }
  }
  return copied;
}

void QueuedDevice::Played(std::uint64_t bytes) noexcept {
  std::size_t released = 0;
  while (released < copiedCount_ && copied_[released].end <= bytes + releaseAhead_)
    Release(*copied_[released++].header);
  if (released == 0) return;
  std::copy(copied_ + released, copied_ + copiedCount_, copied_);
  copiedCount_ -= released;
}

bool QueuedDevice::HasQueued() const noexcept { return playing_ != nullptr || !queue_.Empty(); }

void QueuedDevice::Fed(std::uint64_t wanted, std::uint64_t given,
                       std::chrono::steady_clock::time_point due) noexcept {
  if (!audioBegun_ && given == 0) return;
  audioBegun_ = true;
  if (given < wanted) {
    if (silentFrames_ == 0) silentSince_ = due;
    silentFrames_ += wanted - given;
    return;
  }
  if (silentFrames_ > 0) {
    // Sound again: the silence joins a loss that ended shortly before it.
    if (lostFrames_ == 0) lostSince_ = silentSince_;
    lostFrames_ += silentFrames_;
    silentFrames_ = 0;
    soundSince_ = due;
  }
  if (lostFrames_ > 0 && due - soundSince_ >= kLossMergeWindow) {
    PublishDropout({lostSince_, lostFrames_});
    lostFrames_ = 0;
  }
}

void QueuedDevice::MarkAllDone() noexcept {
  if (playing_ != nullptr) MarkDone(*playing_);
  playing_ = nullptr;
  offset_ = 0;
  for (std::size_t i = 0; i < copiedCount_; ++i) MarkDone(*copied_[i].header);
  copiedCount_ = 0;
  while (WaveHeader* header = queue_.Pop()) MarkDone(*header);
  // A loss that sound had followed waits for a quarter second of sound
  // before it is published; the run ends here, so it is published now.
  // Silence still under way is the end of the run, not a loss.
  if (lostFrames_ > 0) PublishDropout({lostSince_, lostFrames_});
  audioBegun_ = false;
  silentFrames_ = 0;
  lostFrames_ = 0;
  event_.Set();
}

void QueuedDevice::Fail(const char* reason) noexcept {
  const char* none = nullptr;
  reason_.compare_exchange_strong(none, reason, std::memory_order_acq_rel, std::memory_order_relaxed);
  // A read-modify-write, so that a buffer pushed before a Write's own
  // (above) is seen by MarkAllDone.
  failed_.exchange(true, std::memory_order_acq_rel);
  MarkAllDone();
}

}  // namespace platform::audio
