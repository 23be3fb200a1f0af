#include "analysis/Alignment.h"

#include <algorithm>
#include <cmath>

#include "analysis/CrossCorrelation.h"
#include "analysis/ExactSearch.h"

namespace analysis {

namespace {

// Long enough that a chance match of stereo 16-bit frames is out of the
// question, short enough to fit before a first fault.
constexpr std::int64_t kExactRunFrames = 64;
// How far from the capture's onset the cross-correlation looks.
constexpr std::int64_t kCorrelationSearchFrames = 8192;
constexpr int kOnsetFractionOfPeak = 20;

// The delay from a run of frames found bit for bit: the played stream's
// first frames in the capture, and the capture's first sounding frames in
// the played stream. A steady tone repeats (997 Hz and 1499 Hz together
// every second), so a capture begun late also holds the played start a
// period on; of the two the smaller delay, the one that overlaps more, is
// taken. They are the same when the capture holds the start.
std::optional<std::int64_t> ExactDelay(const StereoView& played, const StereoView& captured, std::int64_t playedOnset) {
  std::optional<std::int64_t> delay;
  const std::int64_t playedRun = std::min(kExactRunFrames, played.frames() - playedOnset);
  if (const auto at = FindRun(captured, played, playedOnset, playedRun)) delay = *at - playedOnset;
  if (const auto sounding = FirstFrameReaching(captured, 1)) {
    const std::int64_t capturedRun = std::min(kExactRunFrames, captured.frames() - *sounding);
    if (const auto at = FindRun(played, captured, *sounding, capturedRun))
      delay = std::min(delay.value_or(*sounding - *at), *sounding - *at);
  }
  return delay;
}

}  // namespace

Onsets FindOnsets(const StereoView& played, const StereoView& captured) {
  Onsets onsets;
  onsets.played = FirstFrameReaching(played, 1);
  const int peak = PeakMagnitude(captured);
  if (peak > 0) onsets.captured = FirstFrameReaching(captured, std::max(1, peak / kOnsetFractionOfPeak));
  return onsets;
}

Alignment OnsetAlignment(const Onsets& onsets, double rateRatio, double captureRate) {
  Alignment alignment;
  if (!onsets.played || !onsets.captured || !std::isfinite(rateRatio)) return alignment;
  alignment.method = AlignmentMethod::Onset;
  alignment.delayFrames = *onsets.captured - std::llround(static_cast<double>(*onsets.played) * rateRatio);
  alignment.delayMs = 1000.0 * static_cast<double>(alignment.delayFrames) / captureRate;
  return alignment;
}

Alignment FindAlignment(const StereoView& played, const StereoView& captured, const Onsets& onsets,
                        double captureRate) {
  Alignment alignment;
  if (!onsets.played || !onsets.captured) return alignment;
  if (const auto delay = ExactDelay(played, captured, *onsets.played)) {
    alignment.method = AlignmentMethod::ExactMatch;
    alignment.delayFrames = *delay;
  } else if (const auto peak =
                 CorrelateStart(played, *onsets.played, captured, *onsets.captured, kCorrelationSearchFrames)) {
    alignment.method = AlignmentMethod::CrossCorrelation;
    alignment.delayFrames = peak->delayFrames;
    alignment.correlation = peak->correlation;
  } else {
    return alignment;
  }
  alignment.delayMs = 1000.0 * static_cast<double>(alignment.delayFrames) / captureRate;
  return alignment;
}

}  // namespace analysis
