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
// How far from the capture's onset the cross-correlation looks: for a
// capture begun inside the signal, far; for one that holds the run's onset,
// no further than the onset's own uncertainty, so that a channel shifted
// in phase by a filter, or inverted, is never matched a period or half a
// period away.
constexpr std::int64_t kCorrelationSearchFrames = 8192;
constexpr int kOnsetFractionOfPeak = 20;
// A capture whose onset comes this late holds silence before the signal,
// the run's start. The onset found lies within this many frames after the
// true start: the frames a tone at the lowest frequency played takes to
// rise to the onset's fraction of the peak, with room for a filter's slope.
constexpr std::int64_t kOnsetSilenceFrames = 64;
constexpr std::int64_t kOnsetRiseFrames = 64;

// Whether the capture holds, from `from` + `delay` on, the played frames
// negated on every channel that sounds there (a sample at -32768 comes
// back at full scale).
bool NegatedAt(const StereoView& played, const StereoView& captured, std::int64_t from, std::int64_t delay) {
  const std::int64_t run = std::min(kExactRunFrames, played.frames() - from);
  if (run <= 0 || from + delay < 0 || from + delay + run > captured.frames()) return false;
  bool sounds = false;
  for (std::int64_t k = from; k < from + run; ++k) {
    for (int c = 0; c < 2; ++c) {
      const int p = played.at(k, c);
      if (captured.at(k + delay, c) != std::min(-p, 32767)) return false;
      sounds = sounds || p != 0;
    }
  }
  return sounds;
}

// The delay from a run of frames found bit for bit: the played stream's
// first frames in the capture, and the capture's first sounding frames in
// the played stream. A steady tone repeats (997 Hz and 1499 Hz together
// every second), so a capture begun late also holds the played start a
// period on; of the two the smaller delay, the one that overlaps more, is
// taken. They are the same when the capture holds the start.
//
// A capture that holds the run's onset (silence, then the signal) where
// the played stream comes back negated is an inversion: a run found
// elsewhere is then the inverted signal that happens to equal a shifted
// copy of the played one (an inverted sine of a frequency that is no
// multiple of 4 Hz), and is no alignment. Any other capture keeps its run
// wherever it is, one that lost the run's first frames included.
std::optional<std::int64_t> ExactDelay(const StereoView& played, const StereoView& captured, const Onsets& onsets) {
  const std::int64_t playedOnset = *onsets.played;
  const std::int64_t onsetDelay = *onsets.captured - playedOnset;
  const bool invertedAtOnset =
      *onsets.captured >= kOnsetSilenceFrames && NegatedAt(played, captured, playedOnset, onsetDelay);
  const auto agreesWithOnsets = [&](std::int64_t delay) {
    return !invertedAtOnset || std::llabs(onsetDelay - delay) <= kOnsetRiseFrames;
  };
  std::optional<std::int64_t> delay;
  const std::int64_t playedRun = std::min(kExactRunFrames, played.frames() - playedOnset);
  if (const auto at = FindRun(captured, played, playedOnset, playedRun); at && agreesWithOnsets(*at - playedOnset))
    delay = *at - playedOnset;
  if (const auto sounding = FirstFrameReaching(captured, 1)) {
    const std::int64_t capturedRun = std::min(kExactRunFrames, captured.frames() - *sounding);
    if (const auto at = FindRun(played, captured, *sounding, capturedRun); at && agreesWithOnsets(*sounding - *at))
      delay = std::min(delay.value_or(*sounding - *at), *sounding - *at);
  }
  return delay;
}

// Where one channel came through untouched and the other did not (a
// filter, a gain on one side): a run of that channel's samples found bit
// for bit where the onsets say the run starts. Only a capture that holds
// the onset can be aligned so: one channel of a steady tone repeats too
// often to be found anywhere else.
std::optional<std::int64_t> ExactChannelDelay(const StereoView& played, const StereoView& captured,
                                              const Onsets& onsets) {
  if (*onsets.captured < kOnsetSilenceFrames) return std::nullopt;
  const std::int64_t from = *onsets.played;
  const std::int64_t run = std::min(kExactRunFrames, played.frames() - from);
  for (int c = 0; c < 2; ++c) {
    bool sounds = false;
    for (std::int64_t k = from; k < from + run && !sounds; ++k) sounds = played.at(k, c) != 0;
    if (!sounds) continue;
    // Searched only where the onsets allow, so that a periodic channel is
    // not found a period away.
    const std::int64_t expected = *onsets.captured - from;
    const std::int64_t first = std::max<std::int64_t>(0, from + expected - kOnsetRiseFrames);
    const std::int64_t last = std::min(captured.frames(), from + expected + kOnsetRiseFrames + run);
    if (last - first < run) continue;
    const StereoView window(captured.frameSamples(first, last - first));
    if (const auto at = FindChannelRun(window, played, c, from, run)) return first + *at - from;
  }
  return std::nullopt;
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
  if (const auto delay = ExactDelay(played, captured, onsets)) {
    alignment.method = AlignmentMethod::ExactMatch;
    alignment.delayFrames = *delay;
  } else if (const auto channelDelay = ExactChannelDelay(played, captured, onsets)) {
    alignment.method = AlignmentMethod::ExactChannel;
    alignment.delayFrames = *channelDelay;
  } else if (const bool holdsOnset = *onsets.captured >= kOnsetSilenceFrames;
             const auto peak = CorrelateStart(played, *onsets.played, captured, *onsets.captured,
                                              holdsOnset ? kOnsetRiseFrames : kCorrelationSearchFrames,
                                              holdsOnset ? Phase::Free : Phase::Bound)) {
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
