/*
 * Works out the silence around an underflow from a small ring of server timings. NoteTiming fills
 * the ring, NoteUnderflow records where the stream stopped, and NoteStarted, on a restart,
 * combines them and clears the ring and the pending underflow. They share plain members without a
 * lock, so calls must not overlap.
 */
#include "platform/audio/UnderflowDating.h"

#include <algorithm>

namespace platform::audio {

void UnderflowDating::NoteTiming(std::int64_t read, Clock::time_point at, Clock::duration sinkLatency) {
  sinkLatency_ = sinkLatency;
  const Timing& newest = timings_[(nextTiming_ + kTimings - 1) % kTimings];
  if (read == newest.read) return;
  Timing next{read, at, false};
  if (newest.read >= 0) {
    // At 176400 bytes a second, 17640 bytes are 0.1 s; timings 0.2 s apart exceed that by 0.1 s,
    // more than the slack.
    const double played = double(next.read - newest.read) / double(bytesPerSecond_);
    next.behind = std::chrono::duration<double>(next.at - newest.at).count() - played > kTimingSlack;
  }
  timings_[nextTiming_] = next;
  nextTiming_ = (nextTiming_ + 1) % kTimings;
}

void UnderflowDating::NoteUnderflow(std::int64_t stoppedAt, Clock::time_point seen) {
  underflowAt_ = stoppedAt;
  underflowSeen_ = seen;
}

std::optional<DeviceDropout> UnderflowDating::NoteStarted(Clock::time_point now) {
  const bool restarted = started_ && underflowSeen_ != Clock::time_point{};
  started_ = true;
  if (!restarted) return std::nullopt;
  Clock::time_point ranOut = underflowSeen_;
  const Timing* before = nullptr;
  for (std::size_t i = 0; i < kTimings; ++i) {  // oldest first
    const Timing& timing = timings_[(nextTiming_ + i) % kTimings];
    if (timing.read < 0) continue;
    if (timing.behind || timing.read >= underflowAt_) break;
    before = &timing;
  }
  if (before != nullptr) {
    // An underflow 8820 bytes past `before` at 176400 bytes a second falls 50 ms after it.
    const double ahead = double(underflowAt_ - before->read) / double(bytesPerSecond_);
    ranOut = std::min(ranOut, before->at + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(ahead)));
  }
  ranOut += sinkLatency_;
  // Cleared before the early return below, so one underflow is never dated twice.
  underflowSeen_ = {};
  // The timings until now span the stretch lost; the next are measured afresh.
  for (Timing& timing : timings_) timing = {};
  if (now <= ranOut) return std::nullopt;  // the sink still had sound when it restarted
  const auto lost = std::chrono::duration<double>(now - ranOut).count();
  return DeviceDropout{ranOut, static_cast<std::uint64_t>(lost * framesPerSecond_ + 0.5)};
}

}  // namespace platform::audio
