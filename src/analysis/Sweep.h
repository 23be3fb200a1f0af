#pragma once

// The chain's response across the band, from a stepped-sine sweep played
// through it and captured.
//
//   std::string why;
//   const analysis::SweepPlan plan = *analysis::PlanSweep({20, 20000, 31}, 44100, why);
//   // played: each step's sine on both channels, interleaved, as the plan lays them out
//   analysis::SweepResult result = analysis::AnalyseSweep(plan, {played, {true, true}}, captured);
//   result.steps[k].channels[0].gainDb, .phaseDeg, .thdPlusNDb; result.response[0].flatnessDb
//
// The capture is aligned once on the whole run (a bit-exact run of frames,
// else the cross-correlation at the onset, as a single tone is), and each
// step measured where the alignment puts it: gain and phase of the captured
// tone against the played one over the same stretch (the loop's delay so
// taken out: a negative phase is a lag), THD (harmonics 2 to 10) and THD+N
// (all of 20 Hz..20 kHz but the fundamental) from its spectrum,
// and whether every frame of the step came back bit for bit. On a loop
// that comes back bit for bit each step is found again at its start, so a
// dropout on the way spoils only the step it falls in.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/SweepPlan.h"
#include "analysis/VerifyResult.h"

namespace analysis {

struct SweepPlayed {
  std::span<const std::int16_t> samples;  // interleaved stereo, the plan's frames from the run's first
  std::array<bool, 2> sounds{true, true};  // a channel that played silence gets no figures
};

struct SweepChannelStep {
  std::int32_t frequencyHz = 0;     // the tone this channel played
  double levelDbfs = kNotMeasured;  // the captured tone's peak
  double gainDb = kNotMeasured;     // against the played tone
  double phaseDeg = kNotMeasured;   // -180..180, negative a lag
  double thdDb = kNotMeasured;      // harmonics 2..kSweepHarmonics below 20 kHz; NaN when none is
  int harmonics = 0;                // how many THD summed
  double thdPlusNDb = kNotMeasured;
  bool exact = false;               // every frame of the step, this channel's sample equal
  std::int64_t samplesMatching = 0;
  // In a crosstalk sweep: the other channel's tone as it appears here,
  // against that tone in the other captured channel; NaN otherwise.
  double crosstalkDb = kNotMeasured;
};

struct SweepStepResult {
  std::int32_t frequencyHz = 0;  // the left channel's; each channel's own is in `channels`
  std::int64_t startFrame = 0, frames = 0;  // in the played stream
  // The capture frame holding the step's played frame 0 less its start:
  // the alignment's delay, or where a bit-exact loop was found again after a
  // dropout shifted it.
  std::int64_t delayFrames = 0;
  std::int64_t framesCompared = 0;          // of them, found inside the capture
  std::int64_t framesMatching = 0;          // of them, equal on both channels
  bool exact = false;                       // every frame of the step came back unchanged
  std::array<SweepChannelStep, 2> channels;
};

// The response of one channel over the band.
struct SweepResponse {
  bool measured = false;           // the channel played, and some step had a gain
  double referenceGainDb = kNotMeasured;  // at 1 kHz: between the steps around it on the log scale, else the nearest
  double flatnessDb = kNotMeasured;       // max - min of the steps' gains
  double maxDeviationDb = kNotMeasured;   // the largest |gain - reference|
  std::int32_t maxDeviationHz = 0;        // the step where it is
  bool played = false;                    // the channel played a tone (not silence)
};

struct SweepResult {
  std::int32_t rate = 0;
  std::int64_t playedFrames = 0, capturedFrames = 0;
  Alignment alignment;
  std::vector<SweepStepResult> steps;
  std::array<SweepResponse, 2> response;
  int stepsExact = 0;
  bool exact = false;  // every step bit-exact
};

inline constexpr double kSweepReferenceHz = 1000.0;
inline constexpr int kSweepHarmonics = 10;

SweepResult AnalyseSweep(const SweepPlan& plan, const SweepPlayed& played, std::span<const std::int16_t> captured);

}  // namespace analysis
