#pragma once

// Every figure Verify finds, each named with its unit. A figure that could
// not be measured (a silent channel's THD, a crosstalk between channels
// playing the same frequency) is NaN; a level of nothing at all is -inf.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace analysis {

inline constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

enum class Channel { Left = 0, Right = 1 };
const char* ChannelName(Channel channel);  // "left", "right"

enum class AlignmentMethod {
  None,              // no signal found in the capture, or rates that differ
  ExactMatch,        // a run of played frames found bit for bit
  CrossCorrelation,  // the peak of the normalised cross-correlation
  ExactChannel,      // a run of one channel's samples found bit for bit (the other changed, by a filter say)
  Onset,             // the start of sound in both (a resampled capture, which correlates nowhere)
};
const char* AlignmentMethodName(AlignmentMethod method);

struct Alignment {
  AlignmentMethod method = AlignmentMethod::None;
  // The capture frame holding played frame 0; negative when the capture
  // began that many frames into the run.
  std::int64_t delayFrames = 0;
  double delayMs = kNotMeasured;
  // The share of the capture's energy the played signal explains at the
  // peak, 0..1, the square of a normalised correlation (CrossCorrelation only).
  double correlation = kNotMeasured;
};

// One captured channel against the played channel it carries, fitted by
// least squares over a stretch of the aligned streams: captured = gain *
// played + offset + residual.
struct ChannelFit {
  Channel source = Channel::Left;  // the played channel found in it
  bool silent = false;             // nothing of the played channel in it
  double gain = kNotMeasured;      // linear, negative when inverted
  double gainDb = kNotMeasured;    // 20 log10 |gain|
  double dcOffsetLsb = kNotMeasured;
  double residualRmsLsb = kNotMeasured;   // over every frame compared
  double residualPeakLsb = kNotMeasured;  // the largest single residual
  // Where the fit above leaves more than rounding and the channel is a
  // linear change of its played one (a filter, a fractional delay): the
  // change at the tone, which gainDb then is too, and what is left beyond
  // it; NaN otherwise.
  double frequencyHz = kNotMeasured;
  double phaseDeg = kNotMeasured;  // a negative phase is a lag
  double linearResidualRmsLsb = kNotMeasured;
  bool linear() const { return !std::isnan(phaseDeg); }
};

// What changed between the played and the captured stream, in the order
// they are diagnosed.
enum class FindingKind {
  NoSignal,    // nothing of the played signal found in the capture
  Resampled,   // value: capture frames per played frame
  Swapped,     // left and right exchanged
  Silent,      // channel: nothing of its played channel in it
  Inverted,    // channel: polarity reversed
  Gain,        // channel, value in dB
  Phase,       // channel, value in degrees at the tone (detail: its frequency): a linear change, not noise
  DcOffset,    // channel, value in LSB: 1 LSB or more
  Truncated,   // value: the mean offset in LSB, below one: the chain drops bits below the 16th rather than rounding
  Noise,       // channel, value: residual rms in LSB beyond rounding
  Dropped,     // playedFrame: the first frame missing; frames: how many
  Inserted,    // playedFrame: the frame they came before; frames; detail "repeated", "silence" or "other"
  Damaged,     // playedFrame, frames: wrong frames after which the stream goes on in place
  Diverged,    // playedFrame: where the capture stops matching, no shift explaining it
  StartsLate,  // frames: played frames before the capture began
  EndsEarly,   // playedFrame: the first played frame past the capture's end
};
const char* FindingKindName(FindingKind kind);

struct Finding {
  FindingKind kind = FindingKind::NoSignal;
  std::optional<Channel> channel;
  double value = kNotMeasured;
  std::string unit;               // of value: "dB", "LSB", "ratio"
  std::int64_t playedFrame = -1;  // -1 when not about a place
  std::int64_t frames = 0;
  std::string detail;
};

struct DigitalVerdict {
  // Every played frame came back unchanged, in order, none added.
  bool exact = false;
  // Not exact, but every sample compared is exact once the findings (a
  // swap, an inversion, a whole offset, drops and insertions) are undone.
  bool exactOtherwise = false;
  std::int64_t playedFrames = 0;
  std::int64_t framesCompared = 0;  // played frames compared sample by sample
  std::int64_t framesMatching = 0;  // of them, equal to the played frame sample for sample
  // Capture frames per played frame, from the fundamentals measured in both
  // (1 when nothing was resampled); NaN without a tone to measure.
  double rateRatio = kNotMeasured;
  // Fitted when the stream is not bit-exact (and not resampled).
  std::optional<ChannelFit> left, right;
  std::vector<Finding> findings;
};

// The analog figures of one channel's stretch of signal. dBFS: 0 dBFS is a
// sine of peak 32768; the level is the peak of the fitted fundamental, the
// noise floor an rms relative to that sine's rms (32768 / sqrt 2).
struct ToneFigures {
  double frequencyHz = kNotMeasured;  // of the fundamental
  double levelDbfs = kNotMeasured;
  double thdDb = kNotMeasured;           // harmonics 2.. below 20 kHz against the fundamental
  int harmonics = 0;                     // how many THD summed
  double thdPlusNDb = kNotMeasured;      // all of 20 Hz..20 kHz but the fundamental, against it
  double noiseFloorDbfs = kNotMeasured;  // 20 Hz..20 kHz without fundamental, harmonics, other channel's tone
  // The other channel's fundamental as it appears here, against that
  // channel's own level; NaN when both play the same frequency or the
  // other is silent.
  double crosstalkDb = kNotMeasured;
};

// What a captured channel carries of the played ones.
enum class Carries { Left = 0, Right = 1, Neither };
const char* CarriesName(Carries carries);  // "left", "right", "neither"

struct ChannelFigures {
  // The played channel whose tone this captured channel carries (the
  // stronger of the played tones in its spectrum; its own where the two
  // tones coincide), or neither; every figure below is of that tone.
  Carries carries = Carries::Neither;
  ToneFigures captured;
  ToneFigures played;                         // the carried channel's tone in the played stream, for reference
  double expectedFrequencyHz = kNotMeasured;  // what was played: the caller's figure, else the played one measured
  // The chain's response at the carried tone: captured against played, with
  // the loop's delay taken out; a negative phase is a lag.
  double gainDb = kNotMeasured;
  double phaseDeg = kNotMeasured;
};

struct AnalogFigures {
  std::int64_t windowFrames = 0;  // length of the analysed stretch
  double windowSeconds = 0.0;
  std::int64_t captureWindowStart = 0;  // its first capture frame
  std::int64_t playedWindowStart = 0;   // its first played frame
  double latencyMs = kNotMeasured;      // the alignment's delay
  ChannelFigures left, right;
};

struct VerifyResult {
  std::int32_t playedRate = 0, capturedRate = 0;
  std::int64_t playedFrames = 0, capturedFrames = 0;
  Alignment alignment;
  DigitalVerdict digital;
  AnalogFigures analog;
};

}  // namespace analysis
