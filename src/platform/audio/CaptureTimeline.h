#pragma once

#include <cstdint>

namespace platform::audio {

// Finds the audio a graph captured for a stream but never handed it: the
// graph's clock says how far it has run since a starting point, the
// stream counts what it received since, and a shortfall of more than
// `slackFrames` (a period or two, for resampling and the cycle a reading
// may be ahead by) is audio lost. PipeWire drops a cycle's buffer without
// a word when the stream's thread has not returned earlier ones in time:
// whole cycles, so the count is kept while every cycle gives about as much
// as the one before.
//
// One thread only (the stream's), no allocation.
class CaptureTimeline {
 public:
  // `streamRate`: the frames per second the stream receives.
  explicit CaptureTimeline(std::uint32_t streamRate) : streamRate_(streamRate) {}

  // After a cycle's buffers were taken: the graph's clock position of the
  // newest cycle (`ticks`, in frames of `graphRate`) and when that cycle
  // ran (`nowNs`, on the monotonic clock), `received` frames taken in all
  // since the stream opened, and the slack. Returns the frames lost since
  // the last call (0 when none). A clock that moved otherwise than the
  // time that passed (back, or leaping ahead: a new driver) or changed
  // rate starts the count afresh instead.
  std::uint64_t Note(std::uint64_t ticks, std::uint32_t graphRate, std::int64_t nowNs, std::uint64_t received,
                     std::uint64_t slackFrames) noexcept;
  // The next Note starts the count afresh: what was received since the
  // last cannot be held against the clock (a cycle gave a short or empty
  // buffer, as a source with nothing to give does, or the period changed).
  void Restart() noexcept { started_ = false; }

 private:
  const std::uint32_t streamRate_;
  bool started_ = false;
  std::uint32_t graphRate_ = 0;
  std::uint64_t startTicks_ = 0;
  std::uint64_t lastTicks_ = 0;
  std::int64_t lastNowNs_ = 0;
  std::uint64_t startReceived_ = 0;  // frames received at the start
  std::uint64_t counted_ = 0;        // frames counted lost since the start
};

}  // namespace platform::audio
