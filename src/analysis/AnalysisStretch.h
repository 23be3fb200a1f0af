#pragma once

// Where the analog figures are measured: the same stretch of signal in the
// played stream and in the capture, past the signal's start.
#include <cstdint>
#include <optional>

#include "analysis/Alignment.h"
#include "analysis/StereoView.h"
#include "analysis/Verify.h"
#include "analysis/VerifyResult.h"

namespace analysis {

struct AnalysisStretch {
  std::int64_t playedStart = 0, capturedStart = 0;
  std::int64_t frames = 0;  // held by both streams from there
};

// Settled after the onset, where the alignment puts it (after each
// stream's own onset when there is none); nullopt without a played onset.
std::optional<AnalysisStretch> FirstStretch(const StereoView& played, double playedRate, const StereoView& captured,
                                            double capturedRate, const Alignment& alignment, const Onsets& onsets,
                                            const VerifyOptions& options);

// When the verdict found frames dropped, inserted or damaged inside the
// `current` stretch, the longest stretch of at least `shortest` frames
// between them (the shifts they made taken into the capture's start): a
// phase jump inside the window would read as distortion and noise that
// the sound path did not add. nullopt when `current` is clean or no such
// stretch is left.
std::optional<AnalysisStretch> CleanStretch(const DigitalVerdict& verdict, const Alignment& alignment,
                                            const AnalysisStretch& current, std::int64_t playedFrames,
                                            std::int64_t capturedFrames, std::int64_t shortest);

}  // namespace analysis
