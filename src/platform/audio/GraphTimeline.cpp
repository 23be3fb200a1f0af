#include "platform/audio/GraphTimeline.h"

#include <algorithm>
#include <cmath>

namespace platform::audio {

void GraphTimeline::Flushed(std::int64_t staleNow) noexcept {
  staleNow_ = std::max(staleNow_, staleNow);
  referenced_ = false;
  pending_ = false;
}

bool GraphTimeline::Note(const GraphReading& r, GraphLoss& loss) noexcept {
  if (skipNext_) {
    skipNext_ = false;
    return false;
  }
  // Unusable: no rate, more queued than given (a reading from before a
  // flush), the same cycle again or one from before a flush.
  if (r.rate == 0 || r.queued > r.given || r.now <= staleNow_ || (referenced_ && r.now <= lastNow_)) return false;
  const std::uint64_t played = r.given - r.queued;
  const double frames = double(r.frames);
  if (!referenced_ || r.ticks < lastTicks_ || played < playedAtReference_) {
    referenced_ = true;
    pending_ = false;
    position_ = 0;
    playedAtReference_ = played;
    baseline_ = frames;
    lastPeriod_ = frames;
    lastNow_ = r.now;
    lastTicks_ = r.ticks;
    lastRate_ = r.rate;
    return false;
  }
  // Each step of the position spans the cycles since the last reading,
  // at the rate they ran at (the last reading's). A step of none while
  // time has moved on is a new driver's first cycle: libpipewire holds
  // the position there, and the cycle ran a period.
  double step = double(r.ticks - lastTicks_) * streamRate_ / lastRate_;
  if (r.ticks == lastTicks_) step = lastPeriod_;
  // Where a loss found now began: the end of the last cycle heard.
  const std::int64_t lastEnd = lastNow_ + std::int64_t(lastPeriod_ * 1e9 / streamRate_);
  position_ += step;
  lastPeriod_ = frames;
  lastNow_ = r.now;
  lastTicks_ = r.ticks;
  lastRate_ = r.rate;
  const double e = position_ + frames - double(played - playedAtReference_);

  bool confirmed = false;
  if (pending_) {
    if (std::fabs(e - pendingE_) <= kAgreeFrames) {
      const double change = e - baseline_;
      pending_ = false;
      baseline_ = e;
      if (std::fabs(change) >= kLossFrames) {
        // At most an hour, whatever a broken clock says.
        loss.frames = static_cast<std::uint64_t>(std::min(std::fabs(change), 3600.0 * streamRate_) + 0.5);
        loss.skipped = change < 0;
        loss.at = pendingAt_;
        confirmed = true;
      }
      return confirmed;
    }
    pendingE_ = e;
    if (std::fabs(e - baseline_) < kLossFrames) pending_ = false;  // settled back: nothing lost
    return false;
  }
  if (std::fabs(e - baseline_) >= kLossFrames) {
    pending_ = true;
    pendingE_ = e;
    pendingAt_ = lastEnd;
  } else {
    baseline_ = e;  // a resampler's drift, followed
  }
  return false;
}

}  // namespace platform::audio
