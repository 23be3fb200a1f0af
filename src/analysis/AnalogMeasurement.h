#pragma once

// The analog figures of both channels, measured over one stretch of the
// capture and the same stretch of the played stream.
#include <array>
#include <cstdint>
#include <optional>

#include "analysis/AnalysisStretch.h"
#include "analysis/StereoView.h"
#include "analysis/Verify.h"
#include "analysis/VerifyResult.h"

namespace analysis {

struct StreamToMeasure {
  StereoView view;
  double rate = 0.0;
};

// Shorter than this, the lobes of the fundamental and of DC run together
// and the frequency is no better than a few Hz.
inline constexpr std::int64_t kShortestAnalysisFrames = 8192;

// Over the start of `stretch` (as much of it as the analysis takes); with
// no stretch, only the expected frequencies are filled in.
AnalogFigures MeasureAnalog(const StreamToMeasure& played, const std::array<PlayedChannel, 2>& playedChannels,
                            const StreamToMeasure& captured, const std::optional<AnalysisStretch>& stretch,
                            double latencyMs, const VerifyOptions& options);

// The largest length of the form 2^a 3^b 5^c up to `limit` (FFTW's fastest
// sizes), 0 for a limit below 1.
std::int64_t FftFriendlyLengthAtMost(std::int64_t limit);
// The smallest such length from `least` on (1 for less than 1).
std::int64_t FftFriendlyLengthAtLeast(std::int64_t least);

}  // namespace analysis
