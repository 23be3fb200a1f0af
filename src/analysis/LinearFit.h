#pragma once

// A captured channel as a linear change of the played channel it carries:
// captured = a * p[n] + b * (p[n+1] - p[n-1]) / 2 + offset. For a tone
// the two terms give any gain and phase, so what a filter, a fractional
// delay or a resampler does to the tone is fitted exactly, and what is
// left over is the chain's own noise and distortion.
#include <cstdint>

#include "analysis/StereoView.h"

namespace analysis {

struct LinearFit {
  double frequencyHz = 0.0;  // of the played channel's tone, from its own samples
  double gainDb = 0.0;       // of the response at that frequency
  double phaseDeg = 0.0;     // of the response there; a negative phase is a lag
  double offset = 0.0;
  double residualRms = 0.0;  // LSB, over the fitted stretch
};

// Over played frames [from, from + frames), captured frame = played frame +
// delay, shortened to where a played frame has one either side of it and
// its captured frame is inside the capture. Empty (gain -inf) when the
// played channel has no tone there.
LinearFit FitLinear(const StereoView& played, int source, const StereoView& captured, int channel, std::int64_t delay,
                    std::int64_t from, std::int64_t frames, double rate);

}  // namespace analysis
