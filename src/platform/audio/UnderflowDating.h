#pragma once

// When a PulseAudio stream that ran out of audio went silent, and so how
// long the listener heard nothing: worked out from the server's timings
// (each a byte it played at a known moment) and the underflow's place in
// the stream, on the loop thread. Kept apart from the device so that it
// can be tried on scripted timings.
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/WaveOut.h"

namespace platform::audio {

class UnderflowDating {
 public:
  using Clock = std::chrono::steady_clock;

  // `bytesPerSecond` and `framesPerSecond` of the stream.
  UnderflowDating(std::uint32_t bytesPerSecond, std::uint32_t framesPerSecond)
      : bytesPerSecond_(bytesPerSecond), framesPerSecond_(framesPerSecond) {}

  // A timing from the server: it played byte `read` at `at`, and its sink
  // holds `sinkLatency` of sound beyond it. Kept while the position moves;
  // one that shows the server played less than the time since the one
  // before (it was frozen, or ran dry) is marked: from there on it has not
  // kept to real time.
  void NoteTiming(std::int64_t read, Clock::time_point at, Clock::duration sinkLatency);
  Clock::duration SinkLatency() const { return sinkLatency_; }

  // The server ran out of audio at byte `stoppedAt`; the program heard of
  // it at `seen`.
  void NoteUnderflow(std::int64_t stoppedAt, Clock::time_point seen);

  // Playback started at `now`, first or again after an underflow: the
  // stretch the listener heard nothing, if any. The sink went silent when
  // it had played what it held past the underflow: when the server's read
  // position got there is worked out from the newest timing taken before
  // (one from after only shows the stream stopped) while the server still
  // kept to real time, or is when the underflow was heard of, whichever
  // is earlier (a program stopped meanwhile hears of it late).
  std::optional<DeviceDropout> NoteStarted(Clock::time_point now);

 private:
  struct Timing {
    std::int64_t read = -1;  // -1: none
    Clock::time_point at{};
    bool behind = false;  // the server fell behind real time since the one before
  };
  static constexpr std::size_t kTimings = 4;
  // What a timing may lag real time by without counting as behind: the
  // jitter of its time stamp and of the server's requests.
  static constexpr double kTimingSlack = 0.05;

  const std::uint32_t bytesPerSecond_;
  const std::uint32_t framesPerSecond_;
  Timing timings_[kTimings];
  std::size_t nextTiming_ = 0;  // the oldest, and where the next goes
  Clock::duration sinkLatency_{};
  bool started_ = false;
  std::int64_t underflowAt_ = -1;
  Clock::time_point underflowSeen_{};  // unset when none is pending
};

}  // namespace platform::audio
