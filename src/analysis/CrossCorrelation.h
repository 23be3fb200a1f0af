#pragma once

#include <cstdint>
#include <optional>

#include "analysis/StereoView.h"

namespace analysis {

struct CorrelationPeak {
  std::int64_t delayFrames = 0;  // capture frame of played frame 0
  // The share of the captured stretch's energy the played one explains
  // there, 0..1: the squared normalised correlation, over both channels.
  double correlation = 0.0;
};

// Where the played stream's start lies in the capture, by the normalised
// cross-correlation of the first frames of the played signal (from
// `playedOnset`, its first sounding frame) with the capture around
// `captureOnset`, its first sounding frame, up to `searchFrames` either
// way. Each captured channel is matched with the played channel that
// explains most of it, either sign, so swapped, inverted or silent
// channels still align. The capture's energy counts over a stretch of
// expected silence before the template too, so a steady tone aligns on its
// start, not a period later. nullopt when the played signal explains less
// than a quarter of the capture's energy (a correlation of 0.5).
//
// With the phase free, each played channel explains the capture with its
// quadrature too (a fit of any gain and phase at every lag), so a steady
// tone that a filter turned matches equally well at every lag: only where
// the signal starts decides. That is the alignment of a capture that holds
// the run's onset, where a phase-bound fit would take a copy a period or
// half a period away that the filter happens to have turned into line.
enum class Phase { Bound, Free };
std::optional<CorrelationPeak> CorrelateStart(const StereoView& played, std::int64_t playedOnset,
                                              const StereoView& captured, std::int64_t captureOnset,
                                              std::int64_t searchFrames, Phase phase);

}  // namespace analysis
