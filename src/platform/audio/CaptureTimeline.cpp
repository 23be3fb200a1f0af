#include "platform/audio/CaptureTimeline.h"

namespace platform::audio {

namespace {

// How far the graph's clock may stray from the time that passed before it
// counts as another clock: far more than a card's drift over the longest
// stall, far less than a new driver's position differs by.
constexpr double kClockJumpNs = 100e6;

}  // namespace

std::uint64_t CaptureTimeline::Note(std::uint64_t ticks, std::uint32_t graphRate, std::int64_t nowNs,
                                    std::uint64_t received, std::uint64_t slackFrames) noexcept {
  bool restart = !started_ || graphRate == 0 || graphRate != graphRate_ || ticks < lastTicks_;
  if (!restart) {
    const double clockNs = double(ticks - lastTicks_) * 1e9 / graphRate;
    const double passedNs = double(nowNs - lastNowNs_);
    restart = clockNs - passedNs > kClockJumpNs || passedNs - clockNs > kClockJumpNs;
  }
  lastTicks_ = ticks;
  lastNowNs_ = nowNs;
  if (restart) {
    started_ = graphRate != 0;
    graphRate_ = graphRate;
    startTicks_ = ticks;
    startReceived_ = received;
    counted_ = 0;
    return 0;
  }
  // Frames of the stream's rate the graph ran from the start's cycle to
  // the newest's, against those received after the start's (the newest
  // cycle's among them) and those already counted lost.
  const std::uint64_t ran = (ticks - startTicks_) * streamRate_ / graphRate_;
  const std::uint64_t got = received - startReceived_ + counted_;
  if (ran <= got + slackFrames) return 0;
  const std::uint64_t lost = ran - got;
  counted_ += lost;
  return lost;
}

}  // namespace platform::audio
