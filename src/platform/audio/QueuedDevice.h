#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/AutoResetEvent.h"
#include "platform/HeaderQueue.h"
#include "platform/WaveOut.h"

namespace platform::audio {

// What every backend's device shares: the buffers written to it, played
// in order as one stream of bytes that the backend's sound thread copies
// out of, with the header bookkeeping and the event signalled as each
// buffer is used up.
//
// Threads: the writer (the playback worker) calls Write, Reset and the
// header calls; the backend's sound thread calls Take. A backend keeps its
// sound thread out while Reset runs (its loop lock, or its own mutex).
class QueuedDevice : public WaveOutDevice {
 public:
  QueuedDevice(AutoResetEvent& event, std::uint16_t blockAlign)
      : event_(event), blockAlign_(blockAlign) {}

  WaveResult PrepareHeader(WaveHeader& header) override;
  WaveResult Write(WaveHeader& header) override;
  WaveResult UnprepareHeader(WaveHeader& header) override;

 protected:
  // Called by Write once a buffer is queued, so the backend can hand it on
  // (or wake its sound thread). Runs on the writer's thread.
  virtual void Queued() = 0;

  // Sound thread: copies up to `bytes` bytes of queued audio to `out` and
  // returns how many it copied (fewer when the queue runs dry). Each
  // buffer used up is marked done and the event set. Never blocks or
  // allocates.
  std::size_t Take(std::byte* out, std::size_t bytes) noexcept;
  bool HasQueued() const noexcept;

  // With the sound thread kept out: every queued buffer is marked done and
  // the writer woken.
  void MarkAllDone() noexcept;

  // The device went away (from the sound thread, or with it kept out):
  // writes fail from now on, and every queued buffer is returned done, as
  // by a reset, so the writer wakes and sees the failure at its next write.
  void Fail() noexcept;
  bool Failed() const noexcept { return failed_.load(std::memory_order_acquire); }

  std::uint16_t BlockAlign() const { return blockAlign_; }
  AutoResetEvent& Event() { return event_; }

 private:
  AutoResetEvent& event_;
  const std::uint16_t blockAlign_;
  std::atomic<bool> failed_{false};
  HeaderQueue queue_;
  // Owned by the sound thread (and by MarkAllDone while it is kept out).
  WaveHeader* playing_ = nullptr;
  std::uint32_t offset_ = 0;
};

}  // namespace platform::audio
