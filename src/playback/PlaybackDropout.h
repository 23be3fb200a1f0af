#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SpscQueue.h"

// A stretch of a run that did not reach the listener as synthesised: from
// `secondsIntoRun` after the run's first buffer was written, `frames`
// frames (at the stream's `rate`) were lost or late, on the named sound
// stack.
struct PlaybackDropout {
  double secondsIntoRun = 0.0;
  std::uint64_t frames = 0;
  const char* stack = "";
  std::int32_t rate = 44100;
};

// The line a dropout is reported with on stderr, without its newline.
std::string DescribeDropout(const PlaybackDropout& dropout);

// Dropouts from the worker's thread to the thread that reports them, which
// must not be the worker's: stderr may block. A full log drops the newest
// and counts them.
class DropoutLog {
 public:
  void Push(const PlaybackDropout& dropout) noexcept {
    if (!queue_.Push(dropout)) lost_.fetch_add(1, std::memory_order_relaxed);
  }
  bool Pop(PlaybackDropout& dropout) noexcept { return queue_.Pop(dropout); }
  std::uint64_t Overflowed() const noexcept { return lost_.load(std::memory_order_relaxed); }

 private:
  platform::SpscQueue<PlaybackDropout, 64> queue_;
  std::atomic<std::uint64_t> lost_{0};
};

// Writes `line` on stderr without waiting: the window's thread and the
// headless loop must not hang on a stderr nobody reads.
void WriteToStderrIfRoom(const std::string& line);
