#pragma once

// The digital verdict: the aligned streams compared sample by sample, and
// what changed between them named in a fixed order: resampling first (no
// sample comparison then means anything), then how the channels are
// mapped (swapped, silent, inverted), their level (gain, DC offset), what
// was added (noise), and last where the stream lost or gained frames.
#include <cstdint>

#include "analysis/StereoView.h"
#include "analysis/Verify.h"
#include "analysis/VerifyResult.h"

namespace analysis {

struct DiagnosisInput {
  StereoView played, captured;
  std::int32_t playedRate = 0, capturedRate = 0;
  Alignment alignment;
  double rateRatio = kNotMeasured;  // measured from the fundamentals
};

DigitalVerdict Diagnose(const DiagnosisInput& input, const VerifyOptions& options);

}  // namespace analysis
