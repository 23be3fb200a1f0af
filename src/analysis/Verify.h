#pragma once

// Whether what came back from a sound path is the signal that was played.
//
//   analysis::Played played{playedSamples, 44100, {analysis::Waveform::Sine, 997},
//                           {analysis::Waveform::Sine, 1499}};
//   analysis::Captured captured{capturedSamples, 44100};
//   analysis::VerifyResult result = analysis::Verify(played, captured);
//   analysis::CheckReport report = analysis::Evaluate(result, {.expectExact = true, .maxThdPlusNDb = -90.0});
//   std::fputs(analysis::FormatTable(result, report).c_str(), stdout);  // or FormatJson(result, report)
//   return report.passed ? 0 : 4;  // analysis::Passes(result, checks) gives the same alone
//
// Both streams are interleaved 16-bit stereo (left, right): the played one
// exactly as sent, from the run's first frame; the captured one from
// wherever the recording began (silence before the signal is expected), at
// the same rate if nothing resampled it. Verify
//  - finds the played frame 0 in the capture: a bit-exact run of frames
//    first, the cross-correlation otherwise (Alignment: delay in frames, ms);
//  - compares the streams sample by sample and names what changed, in a
//    fixed order, each with its figure (DigitalVerdict: bit-exact or not,
//    frames compared, findings such as a gain in dB, frames dropped where);
//  - measures each channel's tone over a few seconds of the capture, and
//    of the played stream for reference (AnalogFigures: frequency, level,
//    THD, THD+N, noise floor, crosstalk).
// Checks turn the result into pass or fail; FormatTable and FormatJson
// report it. The spans are only read, during the call. Verify keeps about
// 14 MB of its own at 44100 Hz (the analysed stretch's FFT buffers and
// plan), whatever the streams' length, and may be called from several
// threads at once.
#include <cstdint>
#include <span>

#include "analysis/Checks.h"
#include "analysis/Format.h"
#include "analysis/VerifyResult.h"

namespace analysis {

enum class Waveform { Silence, Sine, Meander };

// What a channel played. The frequency guides the search for the
// fundamental in the capture and is what the frequency check compares
// with; 0 leaves both to the played stream's own measured fundamental.
struct PlayedChannel {
  Waveform waveform = Waveform::Sine;
  double frequencyHz = 0.0;
};

struct Played {
  std::span<const std::int16_t> samples;  // interleaved stereo, from the run's first frame
  std::int32_t rate = 44100;
  PlayedChannel left, right;
};

struct Captured {
  std::span<const std::int16_t> samples;  // interleaved stereo
  std::int32_t rate = 44100;
};

struct VerifyOptions {
  // Skipped after the signal starts before the analysed stretch begins.
  double settleSeconds = 0.1;
  // The analysed stretch is the longest FFT-friendly length up to this
  // (2^18 frames at 44100 Hz) that the streams hold.
  double analysisSeconds = 6.0;
  // How far from the expected place a drop or an insertion is looked for
  // (an underrun's silence can last a second or more).
  double maxShiftSeconds = 3.0;
  // Dropped and inserted stretches reported before the rest is called diverged.
  int maxDiscontinuities = 32;
};

VerifyResult Verify(const Played& played, const Captured& captured, const VerifyOptions& options = {});

}  // namespace analysis
