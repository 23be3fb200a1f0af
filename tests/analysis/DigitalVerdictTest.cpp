// The digital verdict on captures made from the program's own stream with
// one known fault each: the alignment found to the frame, exactly the
// findings expected (none more), each with its figure.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TestStreams.h"
#include "analysis/Verify.h"
#include "signal/SignalKind.h"

namespace {

using analysis::AlignmentMethod;
using analysis::Channel;
using analysis::FindingKind;
using namespace analysistest;

constexpr std::int32_t kRate = 44100;
constexpr std::int64_t kPlayedFrames = 3 * kRate;
constexpr std::int64_t kLead = 12345;  // silence before the signal in most captures
constexpr std::int64_t kTail = 3000;

const Stream& PlayedStream() {
  static const Stream stream = ProgramStream(kPlayedFrames, kRate, {Sine, 997, 20000}, {Sine, 1499, 15000});
  return stream;
}

analysis::Played PlayedOf(const Stream& s) {
  return {s, kRate, {analysis::Waveform::Sine, 997}, {analysis::Waveform::Sine, 1499}};
}

struct ExpectedFinding {
  FindingKind kind;
  std::optional<Channel> channel = std::nullopt;
  std::optional<double> value = std::nullopt;
  double tolerance = 0.0;
  std::optional<std::int64_t> playedFrame = std::nullopt;
  std::optional<std::int64_t> frames = std::nullopt;
  std::optional<std::string> detail = std::nullopt;
};

struct DigitalCase {
  std::string name;
  std::function<Stream(const Stream&)> capture;
  bool exact = false;
  bool exactOtherwise = false;
  AlignmentMethod method = AlignmentMethod::ExactMatch;
  std::optional<std::int64_t> delay = kLead;
  std::vector<ExpectedFinding> findings = {};
};

void PrintTo(const DigitalCase& c, std::ostream* os) { *os << c.name; }

Stream Framed(const Stream& s) { return WithSilence(s, kLead, kTail); }

const double kHalfGain = std::pow(10.0, -6.02 / 20.0);

std::vector<DigitalCase> Cases() {
  const auto Valued = [](FindingKind kind, std::optional<Channel> ch, double value, double tolerance) {
    return ExpectedFinding{.kind = kind, .channel = ch, .value = value, .tolerance = tolerance};
  };
  const auto At = [](FindingKind kind, std::int64_t frame, std::int64_t frames, std::string detail = "") {
    return ExpectedFinding{.kind = kind, .playedFrame = frame, .frames = frames, .detail = detail};
  };
  constexpr auto L = Channel::Left;
  constexpr auto R = Channel::Right;
  constexpr auto kCorrelated = AlignmentMethod::CrossCorrelation;
  const auto Degrees = [](std::complex<double> h) { return std::arg(h) * 180.0 / std::numbers::pi; };
  const auto Db = [](std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); };
  const std::complex<double> lowPassed = LowPass(2000.0, 0.7071, kRate).Response(997.0, kRate);
  const std::complex<double> highPassed = HighPass(20.0, kRate).Response(1499.0, kRate);
  const double quarterFrameLag[] = {-360.0 * 997.0 * 0.25 / kRate, -360.0 * 1499.0 * 0.25 / kRate};
  const ExpectedFinding halfGain[] = {Valued(FindingKind::Gain, L, -6.02, 0.01),
                                      Valued(FindingKind::Gain, R, -6.02, 0.01)};
  return {
      {.name = "BitExact", .capture = Framed, .exact = true},
      {.name = "BitExactFromTheFirstFrame", .capture = [](const Stream& s) { return s; }, .exact = true, .delay = 0},
      {.name = "StartsLate",
       .capture = [](const Stream& s) { return WithSilence(Slice(s, 5000, Frames(s)), 0, kTail); },
       .exactOtherwise = true,
       .delay = -5000,
       .findings = {{.kind = FindingKind::StartsLate, .frames = 5000}}},
      {.name = "EndsEarly",
       .capture = [](const Stream& s) { return WithSilence(Slice(s, 0, Frames(s) - 10000), kLead, 0); },
       .exactOtherwise = true,
       .findings = {At(FindingKind::EndsEarly, kPlayedFrames - 10000, 0)}},
      {.name = "HalfGain",
       .capture = [](const Stream& s) { return Framed(Scaled(s, kHalfGain)); },
       .method = kCorrelated,
       .findings = {halfGain[0], halfGain[1]}},
      {.name = "LeftGainUpElsewhere",
       .capture = [](const Stream& s) { return WithSilence(ScaledChannel(s, 0, 1.3335), 777, kTail); },
       .method = AlignmentMethod::ExactChannel,
       .delay = 777,
       .findings = {Valued(FindingKind::Gain, L, 20.0 * std::log10(1.3335), 0.01)}},
      {.name = "OneFrameDropped",
       .capture = [](const Stream& s) { return Framed(Dropped(s, 40000, 1)); },
       .exactOtherwise = true,
       .findings = {At(FindingKind::Dropped, 40000, 1)}},
      {.name = "HundredFramesDropped",
       .capture = [](const Stream& s) { return Framed(Dropped(s, 60000, 100)); },
       .exactOtherwise = true,
       .findings = {At(FindingKind::Dropped, 60000, 100)}},
      {.name = "OneFrameRepeated",
       .capture = [](const Stream& s) { return Framed(Repeated(s, 50000, 1)); },
       .exactOtherwise = true,
       .findings = {At(FindingKind::Inserted, 50000, 1, "repeated")}},
      {.name = "SilenceInserted",
       .capture = [](const Stream& s) { return Framed(SilenceInserted(s, 30000, 4410)); },
       .exactOtherwise = true,
       .findings = {At(FindingKind::Inserted, 30000, 4410, "silence")}},
      {.name = "DropThenRepeat",
       .capture = [](const Stream& s) { return Framed(Repeated(Dropped(s, 20000, 3), 70000, 2)); },
       .exactOtherwise = true,
       .findings = {At(FindingKind::Dropped, 20000, 3), At(FindingKind::Inserted, 70003, 2, "repeated")}},
      {.name = "Clicks",
       .capture = [](const Stream& s) { return Framed(Damaged(s, 70000, 10)); },
       .exactOtherwise = true,
       .findings = {At(FindingKind::Damaged, 70000, 10)}},
      {.name = "HalfGainAndADrop",
       .capture = [](const Stream& s) { return Framed(Scaled(Dropped(s, 40000, 1), kHalfGain)); },
       .method = kCorrelated,
       .findings = {halfGain[0], halfGain[1], At(FindingKind::Dropped, 40000, 1)}},
      {.name = "Swapped",
       .capture = [](const Stream& s) { return Framed(Swapped(s)); },
       .exactOtherwise = true,
       .method = kCorrelated,
       .findings = {{.kind = FindingKind::Swapped}}},
      {.name = "RightInverted",
       .capture = [](const Stream& s) { return Framed(Inverted(s, 1)); },
       .exactOtherwise = true,
       .method = AlignmentMethod::ExactChannel,
       .findings = {{.kind = FindingKind::Inverted, .channel = R}}},
      // An inverted sine whose frequency is no multiple of 4 Hz equals the
      // sine a whole number of frames on: only the run's onset, silence to
      // signal, tells the two apart.
      {.name = "BothInverted",
       .capture = [](const Stream& s) { return Framed(Inverted(Inverted(s, 0), 1)); },
       .exactOtherwise = true,
       .method = kCorrelated,
       .findings = {{.kind = FindingKind::Inverted, .channel = L}, {.kind = FindingKind::Inverted, .channel = R}}},
      // A chain that loses the run's first frames (a sink waking up) is
      // still found exact after them, however far the onset puts it.
      {.name = "LostItsFirstFramesAfterSilence",
       .capture = [](const Stream& s) { return Framed(Slice(s, 5000, Frames(s))); },
       .exactOtherwise = true,
       .delay = kLead - 5000,
       .findings = {{.kind = FindingKind::StartsLate, .frames = 5000}}},
      {.name = "LeftSilent",
       .capture = [](const Stream& s) { return Framed(Silenced(s, 0)); },
       .exactOtherwise = true,
       .method = AlignmentMethod::ExactChannel,
       .findings = {{.kind = FindingKind::Silent, .channel = L}}},
      {.name = "DcOffset",
       .capture = [](const Stream& s) { return OffsetBy(OffsetBy(Framed(s), 0, 3), 1, -2); },
       .exactOtherwise = true,
       .method = kCorrelated,
       .findings = {Valued(FindingKind::DcOffset, L, 3.0, 0.01), Valued(FindingKind::DcOffset, R, -2.0, 0.01)}},
      // A chain that drops the bits below the 16th where it should round
      // (a volume applied in integers): a mean offset below one LSB on each
      // channel (-0.45 here, as the fractions of 0.7 times an integer are
      // tenths), said once as truncation, never as a DC offset that comes
      // and goes.
      {.name = "ScaledAndTruncated",
       .capture = [](const Stream& s) {
         Stream out = Framed(s);
         for (std::int16_t& sample : out) sample = static_cast<std::int16_t>(std::floor(sample * 0.7));
         return out;
       },
       .method = kCorrelated,
       .findings = {Valued(FindingKind::Gain, L, 20.0 * std::log10(0.7), 0.01),
                    Valued(FindingKind::Gain, R, 20.0 * std::log10(0.7), 0.01),
                    Valued(FindingKind::Truncated, std::nullopt, -0.45, 0.01)}},
      {.name = "NoiseAdded",
       .capture = [](const Stream& s) { return Framed(NoiseAdded(s, 2.0, 7)); },
       .method = kCorrelated,
       .findings = {Valued(FindingKind::Noise, L, 2.0, 0.1), Valued(FindingKind::Noise, R, 2.0, 0.1)}},
      // What an analog chain does to a tone: a filter, a delay between
      // frames. Each is a gain and a phase at the channel's tone (the
      // filters' from their own coefficients), a linear change, and no
      // noise: what is left beyond it is rounding.
      {.name = "LeftLowPassed",
       .capture = [](const Stream& s) { return Framed(LowPass(2000.0, 0.7071, kRate).Applied(s, 0)); },
       .method = AlignmentMethod::ExactChannel,
       .findings = {Valued(FindingKind::Gain, L, Db(lowPassed), 0.01),
                    Valued(FindingKind::Phase, L, Degrees(lowPassed), 0.5)}},
      // Noise beyond the change is still told, as its rms beside what
      // rounding leaves of the filter (about 1 LSB).
      {.name = "LeftLowPassedAndNoisy",
       .capture = [](const Stream& s) { return Framed(NoiseAdded(LowPass(2000.0, 0.7071, kRate).Applied(s, 0), 3.0, 11)); },
       .method = kCorrelated,
       .findings = {Valued(FindingKind::Gain, L, Db(lowPassed), 0.01),
                    Valued(FindingKind::Phase, L, Degrees(lowPassed), 0.5), Valued(FindingKind::Noise, L, 3.2, 0.3),
                    Valued(FindingKind::Noise, R, 3.0, 0.1)}},
      {.name = "RightHighPassedAt20Hz",
       .capture = [](const Stream& s) { return Framed(HighPass(20.0, kRate).Applied(s, 1)); },
       .method = AlignmentMethod::ExactChannel,
       .findings = {Valued(FindingKind::Phase, R, Degrees(highPassed), 0.5)}},
      {.name = "BothAQuarterFrameLate",
       .capture = [](const Stream& s) { return Framed(FractionallyDelayed(FractionallyDelayed(s, 0, 0.25), 1, 0.25)); },
       .method = kCorrelated,
       .findings = {Valued(FindingKind::Phase, L, quarterFrameLag[0], 0.5),
                    Valued(FindingKind::Phase, R, quarterFrameLag[1], 0.5)}},
      // A resampled stream's start lies between frames; its delay is not checked here.
      {.name = "Resampled44100To48000",
       .capture = [](const Stream& s) { return Framed(Resampled(s, 48000.0 / 44100.0)); },
       .method = AlignmentMethod::Onset,
       .delay = std::nullopt,
       .findings =
           {{.kind = FindingKind::Resampled, .value = 48000.0 / 44100.0, .tolerance = 1e-4, .detail = "48000/44100"}}},
      {.name = "Resampled48000To44100",
       .capture = [](const Stream& s) { return Framed(Resampled(s, 44100.0 / 48000.0)); },
       .method = AlignmentMethod::Onset,
       .delay = std::nullopt,
       .findings =
           {{.kind = FindingKind::Resampled, .value = 44100.0 / 48000.0, .tolerance = 1e-4, .detail = "44100/48000"}}},
      {.name = "NothingCaptured",
       .capture = [](const Stream& s) { return Stream(s.size() + 2 * kLead, 0); },
       .method = AlignmentMethod::None,
       .delay = std::nullopt,
       .findings = {{.kind = FindingKind::NoSignal}}},
  };
}

class DigitalVerdictTest : public testing::TestWithParam<DigitalCase> {};

TEST_P(DigitalVerdictTest, FindsWhatChanged) {
  const DigitalCase& c = GetParam();
  const Stream capture = c.capture(PlayedStream());
  const analysis::VerifyResult r = analysis::Verify(PlayedOf(PlayedStream()), {capture, kRate});
  SCOPED_TRACE(analysis::FormatTable(r));

  EXPECT_EQ(r.alignment.method, c.method);
  if (c.delay) {
    EXPECT_EQ(r.alignment.delayFrames, *c.delay);
    EXPECT_NEAR(r.alignment.delayMs, 1000.0 * static_cast<double>(*c.delay) / kRate, 1e-9);
  }
  EXPECT_EQ(r.digital.exact, c.exact);
  EXPECT_EQ(r.digital.exactOtherwise, c.exactOtherwise);
  EXPECT_EQ(r.digital.playedFrames, kPlayedFrames);
  if (c.exact) {
    EXPECT_EQ(r.digital.framesCompared, kPlayedFrames);
    EXPECT_EQ(r.digital.framesMatching, kPlayedFrames);
  }
  ASSERT_EQ(r.digital.findings.size(), c.findings.size());
  for (std::size_t i = 0; i < c.findings.size(); ++i) {
    const ExpectedFinding& want = c.findings[i];
    const analysis::Finding& got = r.digital.findings[i];
    SCOPED_TRACE("finding " + std::to_string(i));
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.channel, want.channel);
    if (want.value) {
      EXPECT_NEAR(got.value, *want.value, want.tolerance);
    }
    if (want.playedFrame) {
      EXPECT_EQ(got.playedFrame, *want.playedFrame);
    }
    if (want.frames) {
      EXPECT_EQ(got.frames, *want.frames);
    }
    if (want.detail) {
      EXPECT_EQ(got.detail, *want.detail);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, DigitalVerdictTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DigitalCase>& info) { return info.param.name; });

// A steady tone that is not bit-exact aligns on its start, not on a later
// period that correlates as well: 1000 Hz repeats every 441 frames.
TEST(DigitalVerdict, AlignsASteadyToneOnItsStart) {
  const Stream played = ProgramStream(kRate, kRate, {Sine, 1000, 20000}, {Sine, 1000, 20000});
  for (const std::int64_t lead : {3000, 4321, 20000}) {
    const Stream capture = WithSilence(NoiseAdded(Scaled(played, 0.5), 2.0, static_cast<std::uint32_t>(lead)), lead, 0);
    const analysis::VerifyResult r = analysis::Verify({played, kRate, {}, {}}, {capture, kRate});
    EXPECT_EQ(r.alignment.method, AlignmentMethod::CrossCorrelation) << lead;
    EXPECT_EQ(r.alignment.delayFrames, lead);
  }
}

// Both channels inverted, at frequencies that are and are not multiples of
// 4 Hz (an inverted sine of the latter equals itself some frames on): the
// loop's delay comes from the onset, and each sounding channel is found
// inverted, nothing inserted or dropped.
TEST(DigitalVerdict, AnInversionIsNeverTakenForAShift) {
  struct Case {
    ProgramChannel left, right;
  };
  const Case cases[] = {
      {{Sine, 997, 20000}, {Sine, 1499, 15000}},
      {{Sine, 997, 20000}, {Silence, 1000, 0}},
      {{Sine, 1001, 20000}, {Sine, 1001, 20000}},
      {{Sine, 1000, 20000}, {Sine, 1500, 15000}},
      {{Meander, 997, 20000}, {Sine, 1499, 15000}},
  };
  for (const Case& c : cases) {
    const Stream played = ProgramStream(2 * kRate, kRate, c.left, c.right);
    const auto waveform = [](const ProgramChannel& ch) {
      return analysis::PlayedChannel{ch.kind == Sine      ? analysis::Waveform::Sine
                                     : ch.kind == Meander ? analysis::Waveform::Meander
                                                          : analysis::Waveform::Silence,
                                     ch.kind == Silence ? 0.0 : double(ch.frequency)};
    };
    const Stream capture = Framed(Inverted(Inverted(played, 0), 1));
    const analysis::VerifyResult r =
        analysis::Verify({played, kRate, waveform(c.left), waveform(c.right)}, {capture, kRate});
    const std::string what = std::to_string(c.left.frequency) + "/" + std::to_string(c.right.frequency);
    SCOPED_TRACE(what + "\n" + analysis::FormatTable(r));
    EXPECT_EQ(r.alignment.delayFrames, kLead);
    EXPECT_TRUE(r.digital.exactOtherwise);
    std::vector<Channel> inverted;
    for (const analysis::Finding& f : r.digital.findings) {
      EXPECT_EQ(f.kind, FindingKind::Inverted) << "only the inversion is a finding";
      if (f.kind == FindingKind::Inverted && f.channel) inverted.push_back(*f.channel);
    }
    std::vector<Channel> sounding;
    if (c.left.kind != Silence) sounding.push_back(Channel::Left);
    if (c.right.kind != Silence) sounding.push_back(Channel::Right);
    EXPECT_EQ(inverted, sounding);
  }
}

// The sample comparison counts every played frame, and the frames that
// differ are not counted as matching.
TEST(DigitalVerdict, CountsComparedAndMatchingFrames) {
  const Stream capture = Framed(Damaged(PlayedStream(), 70000, 10));
  const analysis::VerifyResult r = analysis::Verify(PlayedOf(PlayedStream()), {capture, kRate});
  EXPECT_EQ(r.digital.framesCompared, kPlayedFrames);
  EXPECT_EQ(r.digital.framesMatching, kPlayedFrames - 10);
  // Frames that agree only with a fitted gain or within the noise are
  // compared, not matching.
  for (const Stream& other : {Framed(Scaled(PlayedStream(), 0.5)), Framed(NoiseAdded(PlayedStream(), 3.0, 11)),
                              Framed(Inverted(PlayedStream(), 0))}) {
    const analysis::VerifyResult changed = analysis::Verify(PlayedOf(PlayedStream()), {other, kRate});
    EXPECT_EQ(changed.digital.framesCompared, kPlayedFrames);
    EXPECT_LT(changed.digital.framesMatching, kPlayedFrames / 20) << analysis::FormatTable(changed);
  }
}

// Captured at another nominal rate, the streams are not compared sample
// by sample; the ratio is the fundamentals'.
TEST(DigitalVerdict, AnotherNominalRateIsResampling) {
  const Stream capture = Framed(Resampled(PlayedStream(), 48000.0 / 44100.0));
  const analysis::VerifyResult r = analysis::Verify(PlayedOf(PlayedStream()), {capture, 48000});
  ASSERT_EQ(r.digital.findings.size(), 1u);
  EXPECT_EQ(r.digital.findings[0].kind, FindingKind::Resampled);
  EXPECT_NEAR(r.digital.findings[0].value, 48000.0 / 44100.0, 1e-4);
  EXPECT_NEAR(r.analog.left.captured.frequencyHz, 997.0, 0.01);
  EXPECT_EQ(r.digital.framesCompared, 0);
  // The latency from where sound starts, within a frame or two.
  EXPECT_EQ(r.alignment.method, AlignmentMethod::Onset);
  EXPECT_NEAR(r.alignment.delayMs, 1000.0 * kLead / 48000.0, 0.05);
}

}  // namespace

namespace {

// A capture shorter than one fitted stretch that ends inside the run: the
// fits stay inside it (the sanitizer build reads nothing past its end),
// and the change is still found. What the run's onset inside the stretch
// adds to the residual is not judged here.
TEST(DigitalVerdict, ACaptureShorterThanAFitIsFittedInsideIt) {
  const Stream capture = WithSilence(FractionallyDelayed(Slice(PlayedStream(), 0, 9000), 0, 0.25), 200, 0);
  const analysis::VerifyResult r = analysis::Verify(PlayedOf(PlayedStream()), {capture, kRate});
  SCOPED_TRACE(analysis::FormatTable(r));
  EXPECT_EQ(r.alignment.delayFrames, 200);
  ASSERT_TRUE(r.digital.left.has_value());
  EXPECT_NEAR(r.digital.left->phaseDeg, -360.0 * 997.0 * 0.25 / kRate, 0.5);
  bool endsEarly = false;
  for (const analysis::Finding& f : r.digital.findings) endsEarly |= f.kind == FindingKind::EndsEarly;
  EXPECT_TRUE(endsEarly);
}

}  // namespace

namespace {

// High tones through a low-pass on both channels, with a little noise so
// that nothing is exact: the start is never moved half a period (where a
// tone reads inverted) or a period, and each channel's phase is the
// filter's with the delay found taken out.
TEST(DigitalVerdict, HighTonesThroughALowPassAreAlignedWithoutAnInversion) {
  constexpr std::int64_t kDelay = 700;
  const Stream played = ProgramStream(kPlayedFrames, kRate, {Sine, 5000, 20000}, {Sine, 8000, 15000});
  const Filter lowPass = LowPass(4000.0, 0.7071, kRate);
  const Stream capture =
      WithSilence(NoiseAdded(lowPass.Applied(lowPass.Applied(played, 0), 1), 1.0, 5), kDelay, kTail);
  const analysis::VerifyResult r = analysis::Verify(
      {played, kRate, {analysis::Waveform::Sine, 5000}, {analysis::Waveform::Sine, 8000}}, {capture, kRate});
  SCOPED_TRACE(analysis::FormatTable(r));
  for (const analysis::Finding& f : r.digital.findings) EXPECT_NE(f.kind, FindingKind::Inverted);
  const std::int64_t off = r.alignment.delayFrames - kDelay;
  // Where sound starts: the filter's own delay (about 2.7 frames) late.
  EXPECT_LE(std::llabs(off), 4);
  const double hz[] = {5000.0, 8000.0};
  const std::optional<analysis::ChannelFit> fits[] = {r.digital.left, r.digital.right};
  for (int c = 0; c < 2; ++c) {
    ASSERT_TRUE(fits[c].has_value()) << c;
    const double expected =
        std::arg(lowPass.Response(hz[c], kRate)) * 180.0 / std::numbers::pi + 360.0 * hz[c] * double(off) / kRate;
    EXPECT_NEAR(std::remainder(fits[c]->phaseDeg - expected, 360.0), 0.0, 1.0) << c;
  }
}

}  // namespace
