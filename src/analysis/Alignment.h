#pragma once

#include <cstdint>
#include <optional>

#include "analysis/StereoView.h"
#include "analysis/VerifyResult.h"

namespace analysis {

// Where each stream's signal starts: the played stream's first frame that
// is not silence, the capture's first frame reaching a twentieth of its
// peak (above any hiss before the signal).
struct Onsets {
  std::optional<std::int64_t> played, captured;
};
Onsets FindOnsets(const StereoView& played, const StereoView& captured);

// Finds played frame 0 in the capture: a run of played frames from its
// onset found bit for bit in the capture (its first occurrence, so a
// steady tone aligns on its start), else the capture's first frames found
// bit for bit in the played stream (a capture begun after the start), else
// the cross-correlation around the capture's onset.
Alignment FindAlignment(const StereoView& played, const StereoView& captured, const Onsets& onsets, double captureRate);

// For a capture that is resampled (`rateRatio` capture frames per played
// frame), which no sample alignment fits: the capture's onset against the
// played one's. None without both onsets and a ratio.
Alignment OnsetAlignment(const Onsets& onsets, double rateRatio, double captureRate);

}  // namespace analysis
