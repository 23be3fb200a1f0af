#include "analysis/SweepPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/AnalogMeasurement.h"

namespace analysis {

namespace {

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
  if (range.crosstalk) {
    const std::size_t last = plan.steps.size() - 1;
    for (std::size_t k = 0; k <= last; ++k)
      plan.steps[k].rightFrequencyHz = plan.steps[k == last ? k - 1 : k + 1].frequencyHz;
  }
  for (SweepStep& step : plan.steps) {
    const std::int32_t lowest = std::min(step.frequencyHz, step.rightFrequencyHz);
    const std::int64_t needed = std::max(frames(kSweepMeasureSeconds), frames(kSweepMeasurePeriods / lowest));
    step.measureFrom = frames(kSweepSettleSeconds);
    step.measureFrames = FftFriendlyLengthAtLeast(needed);
    step.frames = step.measureFrom + step.measureFrames + frames(kSweepGuardSeconds);
    step.startFrame = plan.frames;
    plan.frames += step.frames;
  }
  return plan;
}

}  // namespace analysis
