#pragma once

// The aligned streams compared frame by frame under a fitted model: where
// they stop agreeing, and the shift that makes them agree again (frames
// dropped or inserted), or that they agree again in place after a damaged
// stretch, or that nothing explains the rest.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ChannelModel.h"
#include "analysis/StereoView.h"

namespace analysis {

struct Discontinuity {
  std::int64_t playedFrame = 0;  // the first played frame not where it was expected
  // Capture frames gained there: > 0 inserted, < 0 dropped, 0 when the
  // stream goes on in place after `frames` damaged frames.
  std::int64_t shift = 0;
  std::int64_t frames = 0;  // how many dropped, inserted or damaged
  std::string inserted;     // for insertions: "repeated", "silence" or "other"
};

struct WalkResult {
  std::int64_t framesCompared = 0;
  std::int64_t framesMatching = 0;
  std::vector<Discontinuity> discontinuities;
  std::optional<std::int64_t> divergedAt;  // played frame past which nothing agrees
  std::int64_t endFrame = 0;  // the played frame the walk stopped at (the shorter stream's end, or divergedAt)
  // Per captured channel, over the frames that agreed.
  std::array<double, 2> residualSquares{}, residualPeak{};
  std::int64_t residualFrames = 0;
};

struct WalkLimits {
  std::int64_t maxShiftFrames = 0;
  int maxDiscontinuities = 0;
  // Largest rms of the residual over a few frames that still agrees (a
  // model that is not exact).
  double agreementRms = 1.0;
};

// From played frame `from` (captured frame = played frame + delay) to the
// end of the shorter stream, following shifts as they are found.
WalkResult WalkStreams(const StereoView& played, const StereoView& captured, const StreamModel& model,
                       std::int64_t delay, std::int64_t from, const WalkLimits& limits);

}  // namespace analysis
