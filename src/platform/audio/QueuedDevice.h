#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/AutoResetEvent.h"
#include "platform/HeaderQueue.h"
#include "platform/SpscQueue.h"
#include "platform/WaveOut.h"

namespace platform::audio {

// What every backend's device shares: the buffers written to it, played
// in order as one stream of bytes that the backend's sound thread copies
// out of, with the header bookkeeping and the event signalled as each
// buffer is used up, and the dropouts the backend has seen.
//
// Threads: the writer (the playback worker) calls Write, Reset, the header
// calls and NextDropout; the backend's sound thread calls Take, Played, Fed
// and PublishDropout. A backend keeps its sound thread out while Reset runs
// (its loop lock, or its own mutex).
class QueuedDevice : public WaveOutDevice {
 public:
  QueuedDevice(AutoResetEvent& event, std::uint16_t blockAlign)
      : event_(event), blockAlign_(blockAlign) {}

  WaveResult PrepareHeader(WaveHeader& header) override;
  WaveResult Write(WaveHeader& header) override;
  WaveResult UnprepareHeader(WaveHeader& header) override;
  bool NextDropout(DeviceDropout& dropout) override { return dropouts_.Pop(dropout); }

 protected:
  // Called by Write once a buffer is queued, so the backend can hand it on
  // (or wake its sound thread). Runs on the writer's thread.
  virtual void Queued() = 0;

  // Before playing: a buffer copied out in full is returned to the writer
  // only once the device has played all but `bytes` of it (see Played), so
  // that a stack which takes audio far ahead of playing it (a sound
  // server's stream buffer) does not let the writer run ahead by as much.
  // Without it a buffer is returned as soon as it has been copied.
  void ReleaseAhead(std::uint64_t bytes) noexcept { releaseAhead_ = bytes; }

  // Sound thread: copies up to `bytes` bytes of queued audio to `out` and
  // returns how many it copied (fewer when the queue runs dry). Each
  // buffer used up is marked done and the event set (or, with
  // ReleaseAhead, remembered until Played reaches it). Never blocks or
  // allocates.
  std::size_t Take(std::byte* out, std::size_t bytes) noexcept;
  bool HasQueued() const noexcept;
  // Sound thread: bytes taken since the device opened.
  std::uint64_t BytesTaken() const noexcept { return taken_; }
  // Sound thread, with ReleaseAhead: the device has played `bytes` bytes
  // of what was taken; buffers played up to the release point are done.
  void Played(std::uint64_t bytes) noexcept;
  // Sound thread: buffers copied in full still wait for Played.
  bool AwaitingRelease() const noexcept { return copiedCount_ > 0; }

  // Sound thread, for a device that plays silence where the queue runs
  // dry: it wanted `wanted` frames, due from `due`, and got `given`. Frames
  // played silent while a run plays (after its first audio, and until a
  // reset) make a dropout, published once audio has flowed again for a
  // quarter of a second.
  void Fed(std::uint64_t wanted, std::uint64_t given, std::chrono::steady_clock::time_point due) noexcept;
  // Sound thread: hands a dropout to the writer (dropped if the writer
  // has let too many pile up).
  void PublishDropout(const DeviceDropout& dropout) noexcept { dropouts_.Push(dropout); }

  // With the sound thread kept out: every queued buffer is marked done and
  // the writer woken. Ends the run for Fed: a loss that sound had followed
  // is published now, and nothing after it is a dropout.
  void MarkAllDone() noexcept;

  // The device went away (from the sound thread, or with it kept out):
  // writes fail from now on, and every queued buffer is returned done, as
  // by a reset, so the writer wakes and sees the failure at its next write.
  // `reason` (a string literal, or one that lives as long) says why; the
  // first failure's is kept.
  void Fail(const char* reason) noexcept;
  bool Failed() const noexcept override { return failed_.load(std::memory_order_acquire); }
  const char* FailureReason() const noexcept override {
    const char* reason = reason_.load(std::memory_order_acquire);
    return reason != nullptr ? reason : "the device failed";
  }

  std::uint16_t BlockAlign() const { return blockAlign_; }
  AutoResetEvent& Event() { return event_; }

 private:
  struct Copied {
    WaveHeader* header = nullptr;
    std::uint64_t end = 0;  // in bytes taken
  };
  static constexpr std::uint64_t kReleaseWhenCopied = ~std::uint64_t{0};

  void Release(WaveHeader& header) noexcept;

  AutoResetEvent& event_;
  const std::uint16_t blockAlign_;
  std::atomic<bool> failed_{false};
  std::atomic<const char*> reason_{nullptr};
  HeaderQueue queue_;
  SpscQueue<DeviceDropout, 16> dropouts_;
  std::uint64_t releaseAhead_ = kReleaseWhenCopied;
  // Owned by the sound thread (and by MarkAllDone while it is kept out).
  WaveHeader* playing_ = nullptr;
  std::uint32_t offset_ = 0;
  std::uint64_t taken_ = 0;
  // Copied in full, not yet played far enough to be returned; oldest first.
  Copied copied_[HeaderQueue::kCapacity];
  std::size_t copiedCount_ = 0;
  // Fed's state: whether a run's audio has begun, the silence since the
  // queue last ran dry, and the loss not yet published. Silences less than
  // kLossMergeWindow apart are one loss (a graph catching up after a
  // stall may miss a few stretches in a row), published once sound has
  // flowed that long.
  static constexpr std::chrono::milliseconds kLossMergeWindow{250};
  bool audioBegun_ = false;
  std::uint64_t silentFrames_ = 0;
  std::chrono::steady_clock::time_point silentSince_{};
  std::uint64_t lostFrames_ = 0;
  std::chrono::steady_clock::time_point lostSince_{};
  std::chrono::steady_clock::time_point soundSince_{};
};

}  // namespace platform::audio
