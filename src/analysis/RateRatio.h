#pragma once

#include <optional>
#include <string>

#include "analysis/VerifyResult.h"

namespace analysis {

// Capture frames per played frame, from the fundamentals: each captured
// channel's paired with the played one nearest to it in frequency (so a
// swap pairs correctly), the louder captured channel's pair taken. NaN
// without a tone in both.
double MeasuredRateRatio(const AnalogFigures& figures, double playedRate, double capturedRate);

// Whether a measured ratio is off 1 by more than measuring explains: the
// fundamentals agree to well under 1e-6 on a clean stretch, and a drop of
// a few frames inside it moves them by about 4e-6 a frame.
inline constexpr double kResampledTolerance = 1e-5;
bool IsResampledRatio(double ratio);

// "48000/44100" when the ratio is that of two common sample rates to
// within 1e-4: the played rate below the line where it fits, else the
// captured one above it; nullopt otherwise.
std::optional<std::string> CommonRatesWithRatio(double ratio, double playedRate, double capturedRate);

}  // namespace analysis
