#include "analysis/SweepPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/AnalogMeasurement.h"
#include "analysis/Sweep.h"

namespace analysis {

namespace {

// How far, in bins of a step's measured stretch, the other channel's tone
// keeps from this one's harmonics: the window's main lobe is four bins
// either side, and as much again is left between.
constexpr double kCrosstalkClearBins = 8.0;

std::string Hz(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g Hz", value);
  return text;
}

}  // namespace

double SweepPointHz(const SweepRange& range, int index) {
  if (range.points < 2) return range.fromHz;
  const double t = static_cast<double>(index) / static_cast<double>(range.points - 1);
  return range.fromHz * std::pow(range.toHz / range.fromHz, t);
}

std::optional<SweepPlan> PlanSweep(const SweepRange& range, std::int32_t rate, std::string& why) {
  if (!(range.fromHz >= kSweepLowestHz)) {
    why = "starts at " + Hz(range.fromHz) + ": a sweep starts at " + Hz(kSweepLowestHz) + " or above";
    return std::nullopt;
  }
  if (!(range.toHz * 2.0 < rate)) {
    why = "ends at " + Hz(range.toHz) + ", not below half of " + std::to_string(rate) + " Hz (see --rate)";
    return std::nullopt;
  }
  if (!(range.fromHz < range.toHz)) {
    why = "FROM " + Hz(range.fromHz) + " is not below TO " + Hz(range.toHz);
    return std::nullopt;
  }
  if (range.points < kSweepFewestPoints || range.points > kSweepMostPoints) {
    why = std::to_string(range.points) + " points: a sweep has from " + std::to_string(kSweepFewestPoints) + " to " +
          std::to_string(kSweepMostPoints);
    return std::nullopt;
  }
  SweepPlan plan;
  plan.range = range;
  plan.rate = rate;
  const auto frames = [rate](double seconds) { return static_cast<std::int64_t>(std::ceil(seconds * rate)); };
  for (int i = 0; i < range.points; ++i) {
    SweepStep step;
    step.frequencyHz = static_cast<std::int32_t>(std::lround(SweepPointHz(range, i)));
    // Rounding may carry the top one onto half the rate.
    step.frequencyHz = std::min<std::int32_t>(step.frequencyHz, (rate - 1) / 2);
    if (!plan.steps.empty() && plan.steps.back().frequencyHz >= step.frequencyHz) {
      why = std::to_string(range.points) + " points from " + Hz(range.fromHz) + " to " + Hz(range.toHz) +
            " repeat " + std::to_string(step.frequencyHz) + " Hz once rounded to whole Hz (give fewer points)";
      return std::nullopt;
    }
    step.rightFrequencyHz = step.frequencyHz;
    plan.steps.push_back(step);
  }
  const auto measured = [&](std::int32_t lowestHz) {
    return FftFriendlyLengthAtLeast(std::max(frames(kSweepMeasureSeconds), frames(kSweepMeasurePeriods / lowestHz)));
  };
  if (range.crosstalk) {
    // Each step's right channel plays the nearest other step's frequency
    // (the next first) that lies clear of the left tone's harmonics and
    // the left tone of its own: else a channel's own distortion would read
    // as the other's tone in it (an octave sweep's steps are harmonics).
    const auto apart = [&](std::int32_t a, std::int32_t b) {
      const double clearance = kCrosstalkClearBins * double(rate) / double(measured(std::min(a, b)));
      for (int h = 2; h <= kSweepHarmonics; ++h)
        if (std::abs(double(b) - h * double(a)) < clearance || std::abs(double(a) - h * double(b)) < clearance)
          return false;
      return true;
    };
    const auto count = static_cast<std::ptrdiff_t>(plan.steps.size());
    for (std::ptrdiff_t k = 0; k < count; ++k) {
      SweepStep& step = plan.steps[static_cast<std::size_t>(k)];
      step.rightFrequencyHz = 0;
      for (std::ptrdiff_t d = 1; d < count && step.rightFrequencyHz == 0; ++d)
        for (const std::ptrdiff_t other : {k + d, k - d})
          if (other >= 0 && other < count &&
              apart(step.frequencyHz, plan.steps[static_cast<std::size_t>(other)].frequencyHz)) {
            step.rightFrequencyHz = plan.steps[static_cast<std::size_t>(other)].frequencyHz;
            break;
          }
      if (step.rightFrequencyHz == 0) {
        why = "no other step lies clear of the harmonics of " + Hz(step.frequencyHz) +
              " for --crosstalk (give more points)";
        return std::nullopt;
      }
    }
  }
  for (SweepStep& step : plan.steps) {
    const std::int32_t lowest = std::min(step.frequencyHz, step.rightFrequencyHz);
    step.measureFrom = frames(kSweepSettleSeconds);
    step.measureFrames = measured(lowest);
    step.frames = step.measureFrom + step.measureFrames + frames(kSweepGuardSeconds);
    step.startFrame = plan.frames;
    plan.frames += step.frames;
  }
  return plan;
}

}  // namespace analysis
