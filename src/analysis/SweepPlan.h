#pragma once

// The steps of a stepped-sine sweep: whole-Hz frequencies spaced evenly on a
// log scale, each step long enough for the chain to settle and for its
// figures to be measured at that frequency.
//
//   std::string why;
//   const auto plan = analysis::PlanSweep({20, 20000, 31}, 44100, why);  // nullopt and why when not playable
//   for (const analysis::SweepStep& step : plan->steps) ... step.frequencyHz, step.startFrame, step.frames
//
// A step is `settle` seconds for a filter's transient to die away (and for
// the click where the frequency changes), then the measured stretch, then a
// short guard so that a stretch placed a little late by the alignment stays
// inside its step.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace analysis {

struct SweepRange {
  double fromHz = 20.0;
  double toHz = 20000.0;
  int points = 31;
  // The right channel plays the next step's frequency (the last step the
  // one before) rather than the left's, so that each captured channel's
  // share of the other channel's tone can be told apart from its own.
  bool crosstalk = false;
};

inline constexpr double kSweepLowestHz = 10.0;
inline constexpr int kSweepFewestPoints = 2;
inline constexpr int kSweepMostPoints = 200;
// Ten time constants of a 10 Hz first-order high-pass (16 ms each) and
// more: its transient is 0.0001 dB down after this.
inline constexpr double kSweepSettleSeconds = 0.15;
// The measured stretch holds at least this long and this many periods of
// the step's tone (the window's lobes of DC, the fundamental and its
// harmonics kept apart at 10 Hz), rounded up to an FFT-friendly length.
inline constexpr double kSweepMeasureSeconds = 0.35;
inline constexpr double kSweepMeasurePeriods = 24.0;
inline constexpr double kSweepGuardSeconds = 0.02;

struct SweepStep {
  std::int32_t frequencyHz = 0;       // the left channel's
  std::int32_t rightFrequencyHz = 0;  // the same but in a crosstalk sweep
  std::int32_t FrequencyOf(int channel) const { return channel == 0 ? frequencyHz : rightFrequencyHz; }
  std::int64_t startFrame = 0;    // in the played stream
  std::int64_t frames = 0;        // the step's length
  std::int64_t measureFrom = 0;   // the measured stretch's first frame, from the step's start
  std::int64_t measureFrames = 0;
};

struct SweepPlan {
  SweepRange range;
  std::int32_t rate = 0;
  std::vector<SweepStep> steps;
  std::int64_t frames = 0;  // of all steps together
};

// The frequency of point `index` of `points` from `from` to `to` on a log
// scale, before rounding.
double SweepPointHz(const SweepRange& range, int index);

// nullopt with `why` (one line, for the user) when the range or the count
// cannot be played at `rate`: below 10 Hz, not below half the rate, FROM
// not below TO, a count outside 2..200, or steps that would repeat a
// frequency once rounded to whole Hz.
std::optional<SweepPlan> PlanSweep(const SweepRange& range, std::int32_t rate, std::string& why);

}  // namespace analysis
