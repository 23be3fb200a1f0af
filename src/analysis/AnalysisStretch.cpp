/*
 * Chooses the frames on which both streams can be measured together, as a start in each and a
 * common length. FirstStretch sets the starts from the onsets, the settling time and the
 * alignment; CleanStretch takes such a stretch and, if a discontinuity crosses it, looks for the
 * longest gap between discontinuities instead. Throughout, a delay is the captured frame minus the
 * played frame.
 */
#include "analysis/AnalysisStretch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace analysis {

namespace {

// Kept clear of a discontinuity, which a tolerant comparison places only
// to within a few frames.
constexpr std::int64_t kBreakGuardFrames = 64;

// A discontinuity's frames in the played stream, and the capture's shift
// from there on.
struct Break {
  std::int64_t from, resume, shift;
};

std::vector<Break> BreaksOf(const DigitalVerdict& verdict) {
  std::vector<Break> breaks;
  for (const Finding& f : verdict.findings) {
    // Dropped frames bring later ones forward: with delay 100 and 30 frames dropped at 5000,
    // played frame 5030 sits at captured frame 5100, a delay of 70.
    if (f.kind == FindingKind::Dropped) breaks.push_back({f.playedFrame, f.playedFrame + f.frames, -f.frames});
    if (f.kind == FindingKind::Inserted) breaks.push_back({f.playedFrame, f.playedFrame, f.frames});
    if (f.kind == FindingKind::Damaged) breaks.push_back({f.playedFrame, f.playedFrame + f.frames, 0});
  }
  return breaks;
}

}  // namespace

std::optional<AnalysisStretch> FirstStretch(const StereoView& played, double playedRate, const StereoView& captured,
                                            double capturedRate, const Alignment& alignment, const Onsets& onsets,
                                            const VerifyOptions& options) {
  if (!onsets.played) return std::nullopt;
  AnalysisStretch s;
  s.playedStart = *onsets.played + std::llround(options.settleSeconds * playedRate);
  if (alignment.method != AlignmentMethod::None) {
    s.capturedStart = s.playedStart + alignment.delayFrames;
    // Both starts move by the same amount, which keeps the delay: 4410 with delay -5000 gives
    // -590, so played 5000 pairs with captured 0.
    if (s.capturedStart < 0) {
      s.playedStart -= s.capturedStart;
      s.capturedStart = 0;
    }
  } else if (onsets.captured) {
    s.capturedStart = *onsets.captured + std::llround(options.settleSeconds * capturedRate);
  }
  s.frames = std::max<std::int64_t>(0, std::min(played.frames() - s.playedStart, captured.frames() - s.capturedStart));
  return s;
}

std::optional<AnalysisStretch> CleanStretch(const DigitalVerdict& verdict, const Alignment& alignment,
                                            const AnalysisStretch& current, std::int64_t playedFrames,
                                            std::int64_t capturedFrames, std::int64_t shortest) {
  const std::vector<Break> breaks = BreaksOf(verdict);
  const bool crossed = std::any_of(breaks.begin(), breaks.end(), [&](const Break& b) {
    return b.resume > current.playedStart && b.from < current.playedStart + current.frames;
  });
  if (!crossed) return std::nullopt;
  std::optional<AnalysisStretch> best;
  std::int64_t from = current.playedStart, delay = alignment.delayFrames;
  // The extra last pass covers the gap after the final break. Breaks must be in played order,
  // since `delay` accumulates their shifts.
  for (std::size_t i = 0; i <= breaks.size(); ++i) {
    const std::int64_t to = i < breaks.size() ? breaks[i].from - kBreakGuardFrames : playedFrames;
    const std::int64_t start = std::max(from, -delay);
    // The capture's end is converted to played frames before the two limits are compared; a gap
    // too small for its guards comes out negative.
    const std::int64_t frames = std::min(to, capturedFrames - delay) - start;
    if (frames >= shortest && (!best || frames > best->frames)) best = AnalysisStretch{start, start + delay, frames};
    if (i < breaks.size()) {
      from = breaks[i].resume + kBreakGuardFrames;
      delay += breaks[i].shift;
    }
  }
  return best;
}

}  // namespace analysis
