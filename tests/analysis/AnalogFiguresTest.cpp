// The analog figures of synthetic captures whose frequency, level,
// harmonics, noise and crosstalk are known, against the figure each must
// give (from theory or from the very rounding error the stream holds).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TestStreams.h"
#include "analysis/Verify.h"
#include "signal/SignalKind.h"

namespace {

using namespace analysistest;
using analysis::Waveform;
using Signal = std::function<double(std::int64_t)>;

// Frames of silence put before each case's capture, and so the delay the alignment must report.
constexpr std::int64_t kLead = 5000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The share of white noise's power that falls in 20 Hz..20 kHz.
double BandShare(double rate) { return (20000.0 - 20.0) / (rate / 2.0); }

// 10 log10 of noise of mean square `noise` in the band against a sine of
// peak `peak`.
double NoiseAgainstSineDb(double noise, double peak, double rate) {
  // Worked for rounding noise of 1/12 at 44100 Hz: the band holds 19980/22050 = 0.906 of it,
  // 0.0755, against 32767^2/2 = 5.37e8 for a full-scale sine, which gives -98.52 dB.
  return 10.0 * std::log10(noise * BandShare(rate) / (peak * peak / 2.0));
}

// The mean square of what rounding `signal` to samples leaves.
double RoundingMeanSquare(const Signal& signal, std::int64_t frames) {
  // Measures the error on the very signal under test instead of assuming it uniform. The frame
  // count must be positive, as zero would give 0/0.
  double sum = 0.0;
  for (std::int64_t n = 0; n < frames; ++n) {
    const double e = std::nearbyint(signal(n)) - signal(n);
    sum += e * e;
  }
  return sum / static_cast<double>(frames);
}

// One expected figure. With a NaN value the tolerance is not looked at, so such entries carry 0.
struct Figure {
  double value;  // NaN: expected not measured
  double tolerance;
};

// What one channel must measure. An empty member is not checked, so a case names just the figures
// it is about, and a default-made expectation checks nothing.
struct ChannelExpectation {
  std::optional<Figure> frequencyHz = std::nullopt, levelDbfs = std::nullopt, thdDb = std::nullopt,
                        thdPlusNDb = std::nullopt, noiseFloorDbfs = std::nullopt, crosstalkDb = std::nullopt;
  // An upper bound, for channels where crosstalk has no exact theory but must be very low. A NaN
  // figure fails it, since no comparison with NaN is true.
  std::optional<double> crosstalkBelowDb = std::nullopt;
};

// One capture and its expected figures. The signals and expectations are functions of the frame
// count because noise and measured rounding depend on the run's length, which the test works out
// from seconds and rate.
struct AnalogCase {
  std::string name;
  double rate;
  double seconds;
  analysis::PlayedChannel leftPlayed, rightPlayed;
  std::function<Signal(std::int64_t frames)> left, right;  // what was captured
  std::function<ChannelExpectation(std::int64_t frames)> leftExpected, rightExpected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const AnalogCase& c, std::ostream* os) { *os << c.name; }

// NaN needs a branch of its own: EXPECT_NEAR fails whenever either value is NaN, even if both are.
void ExpectFigure(const char* what, double got, const std::optional<Figure>& want) {
  if (!want) return;
  if (std::isnan(want->value)) {
    EXPECT_TRUE(std::isnan(got)) << what << " " << got;
  } else {
    EXPECT_NEAR(got, want->value, want->tolerance) << what;
  }
}

void ExpectChannel(const analysis::ToneFigures& got, const ChannelExpectation& want) {
  ExpectFigure("frequency", got.frequencyHz, want.frequencyHz);
  ExpectFigure("level", got.levelDbfs, want.levelDbfs);
  ExpectFigure("THD", got.thdDb, want.thdDb);
  ExpectFigure("THD+N", got.thdPlusNDb, want.thdPlusNDb);
  ExpectFigure("noise floor", got.noiseFloorDbfs, want.noiseFloorDbfs);
  ExpectFigure("crosstalk", got.crosstalkDb, want.crosstalkDb);
  // Independent of the crosstalk figure above: a case may give a value, a bound, both or neither.
  if (want.crosstalkBelowDb) {
    EXPECT_LT(got.crosstalkDb, *want.crosstalkBelowDb);
  }
}

// The table of cases. The lambdas copy the constants they use, since they are called long after
// this function has returned. An EXPECT inside one therefore runs within the test that calls it,
// not while the table is built.
std::vector<AnalogCase> Cases() {
  constexpr double kRate = 44100.0;
  const double fullScale = 32767.0;
  // Full scale is counted from 32768 while the largest positive sample is 32767, so the loudest
  // tone here reads about -0.0003 dBFS.
  const double fullScaleDbfs = 20.0 * std::log10(32767.0 / 32768.0);
  return {
      // A full-scale 16-bit tone: THD+N is the rounding error's own in-band
      // share (white: 997 Hz repeats only after 44100 samples), about
      // -98.5 dB; 1/12 LSB^2 of rounding noise over the whole band would be
      // -98.1 dB.
      {"PureFullScaleTone",
       kRate,
       6.5,
       {Waveform::Sine, 997},
       {Waveform::Sine, 1499},
       [=](std::int64_t) { return SineWave(997, fullScale, kRate); },
       [=](std::int64_t) { return SineWave(1499, fullScale, kRate); },
       [=](std::int64_t frames) {
         // The expected THD+N comes from the rounding error actually made over this run. The two
         // checks after it tie that figure to theory: the measured error must lie within 0.1 dB of
         // 1/12 LSB^2, and the formula itself must give -98.52 dB.
         const double rounding = RoundingMeanSquare(SineWave(997, fullScale, kRate), frames);
         const double thdN = NoiseAgainstSineDb(rounding, fullScale, kRate);
         EXPECT_NEAR(thdN, NoiseAgainstSineDb(1.0 / 12.0, fullScale, kRate), 0.1) << "rounding is not 1/12 LSB^2";
         EXPECT_NEAR(NoiseAgainstSineDb(1.0 / 12.0, fullScale, kRate), -98.52, 0.01);
         // THD+N is relative to the tone and the noise floor to full scale, so adding the tone's
         // level turns the first into the second.
         return ChannelExpectation{.frequencyHz = Figure{997.0, 0.01},
                                   .levelDbfs = Figure{fullScaleDbfs, 0.001},
                                   .thdPlusNDb = Figure{thdN, 0.2},
                                   .noiseFloorDbfs = Figure{thdN + fullScaleDbfs, 0.2},
                                   .crosstalkBelowDb = -120.0};
       },
       [=](std::int64_t) {
         // Uses the theoretical figure instead of measuring the rounding of 1499 Hz, hence the
         // wider tolerance of 0.3 dB.
         return ChannelExpectation{.frequencyHz = Figure{1499.0, 0.01},
                                   .levelDbfs = Figure{fullScaleDbfs, 0.001},
                                   .thdPlusNDb = Figure{-98.52, 0.3},
                                   .crosstalkBelowDb = -120.0};
       }},
      {"SecondHarmonicAtMinus60",
       kRate,
       6.5,
       {Waveform::Sine, 997},
       {Waveform::Sine, 1499},
       [=](std::int64_t) {
         // 16.384 against 16384 is a ratio of 0.001, or -60 dB.
         return Sum({SineWave(997, 16384, kRate), SineWave(2 * 997, 16.384, kRate, 0.3)});
       },
       [=](std::int64_t) { return SineWave(1499, 16384, kRate); },
       [](std::int64_t) {
         // THD+N equals THD here because rounding noise, about -92.5 dB against a tone of half
         // scale, adds next to nothing to a harmonic at -60 dB.
         return ChannelExpectation{.frequencyHz = Figure{997.0, 0.01},
                                   .levelDbfs = Figure{20.0 * std::log10(0.5), 0.01},
                                   .thdDb = Figure{-60.0, 0.1},
                                   .thdPlusNDb = Figure{-60.0, 0.1}};
       },
       [](std::int64_t) {
         return ChannelExpectation{.frequencyHz = Figure{1499.0, 0.01},
                                   .levelDbfs = Figure{20.0 * std::log10(0.5), 0.01}};
       }},
      {"SecondAndThirdHarmonics",
       kRate,
       6.5,
       {Waveform::Sine, 1000},
       {Waveform::Sine, 1499},
       [=](std::int64_t) {
         // Decibels of amplitude are divided by 20 to get the factor: -70 dB makes the second
         // harmonic about 5.2 LSB, and -66 dB makes the third about 8.2 LSB.
         return Sum({SineWave(1000, 16384, kRate), SineWave(2000, 16384 * std::pow(10.0, -70.0 / 20), kRate, 1.0),
                     SineWave(3000, 16384 * std::pow(10.0, -66.0 / 20), kRate, 2.0)});
       },
       [=](std::int64_t) { return SineWave(1499, 16384, kRate); },
       [](std::int64_t) {
         // Harmonics add as powers, not as decibels: 1.0e-7 + 2.51e-7 = 3.51e-7, which is -64.5
         // dB.
         const double thd = 10.0 * std::log10(std::pow(10.0, -7.0) + std::pow(10.0, -6.6));
         return ChannelExpectation{.frequencyHz = Figure{1000.0, 0.01}, .thdDb = Figure{thd, 0.1}};
       },
       [](std::int64_t) { return ChannelExpectation{}; }},
      // Noise of 12 LSB rms on a -6 dBFS tone: THD+N and the noise floor
      // are the noise's in-band share (plus the rounding's 1/12 LSB^2).
      {"WhiteNoise",
       kRate,
       6.5,
       {Waveform::Sine, 997},
       {Waveform::Sine, 1499},
       [=](std::int64_t frames) {
         return Sum({SineWave(997, 16384, kRate), Noise(12.0, 11, frames)});
       },
       [=](std::int64_t) { return SineWave(1499, 16384, kRate); },
       [=](std::int64_t) {
         // Independent noises add as mean squares: 12^2 = 144 for the added noise and 1/12 for the
         // rounding.
         const double noise = 144.0 + 1.0 / 12.0;
         // The same noise against two references: about -60.1 dB from the tone's peak of 16384,
         // and about -66.1 dB from full scale at 32768.
         return ChannelExpectation{.frequencyHz = Figure{997.0, 0.01},
                                   .levelDbfs = Figure{20.0 * std::log10(0.5), 0.01},
                                   .thdPlusNDb = Figure{NoiseAgainstSineDb(noise, 16384, kRate), 0.2},
                                   .noiseFloorDbfs = Figure{NoiseAgainstSineDb(noise, 32768, kRate), 0.2}};
       },
       [](std::int64_t) { return ChannelExpectation{}; }},
      // The right channel 6 dB below the left: crosstalk is against the
      // level of the channel it comes from.
      {"CrosstalkAtMinus80",
       kRate,
       6.5,
       {Waveform::Sine, 997},
       {Waveform::Sine, 1499},
       [=](std::int64_t) {
         // The leak is 0.8192 against the right channel's 8192, a ratio of 1e-4 or -80 dB.
         // Measured against the left's own 16384 it would read -86 dB, so the case tells the two
         // references apart.
         return Sum({SineWave(997, 16384, kRate), SineWave(1499, 0.8192, kRate, 0.7)});
       },
       [=](std::int64_t) { return SineWave(1499, 8192, kRate); },
       [](std::int64_t) {
         return ChannelExpectation{.crosstalkDb = Figure{-80.0, 0.1}};
       },
       [](std::int64_t) { return ChannelExpectation{.crosstalkBelowDb = -120.0}; }},
      // Crosstalk into a channel that plays silence: no tone of its own.
      {"CrosstalkIntoSilentChannel",
       kRate,
       6.5,
       {Waveform::Sine, 997},
       {Waveform::Silence, 0},
       [=](std::int64_t) { return SineWave(997, 16384, kRate); },
       [=](std::int64_t frames) {
         // The leak is 16.384 of the left's 16384, which is -60 dB, under noise that keeps the
         // channel from being a bare tone.
         return Sum({SineWave(997, 16.384, kRate, 0.4), Noise(1.0, 5, frames)});
       },
       [](std::int64_t) {
         return ChannelExpectation{.frequencyHz = Figure{997.0, 0.01}};
       },
       [](std::int64_t) {
         // With no tone of its own the channel has no frequency, level, THD or THD+N, and these
         // must be NaN instead of being taken from the leaked tone. Crosstalk must still be
         // measured; the noise floor is left unchecked.
         return ChannelExpectation{.frequencyHz = Figure{kNaN, 0},
                                   .levelDbfs = Figure{kNaN, 0},
                                   .thdDb = Figure{kNaN, 0},
                                   .thdPlusNDb = Figure{kNaN, 0},
                                   .crosstalkDb = Figure{-60.0, 0.1}};
       }},
      // 0.01 Hz on five seconds, between bins, at -20 dBFS.
      {"FrequencyBetweenBinsOnFiveSeconds",
       kRate,
       5.0,
       {Waveform::Sine, 1234.567},
       {Waveform::Sine, 2345.678},
       [=](std::int64_t) { return SineWave(1234.567, 3276.8, kRate); },
       [=](std::int64_t) { return SineWave(2345.678, 327.68, kRate, 1.0); },
       [](std::int64_t) {
         // Bins of a five-second stretch lie 0.2 Hz apart, so 1234.567 Hz falls at bin 6172.835.
         // The nearest bin would be 0.033 Hz off, so the tolerance of 0.01 Hz demands
         // interpolation or a fit.
         return ChannelExpectation{.frequencyHz = Figure{1234.567, 0.01}, .levelDbfs = Figure{-20.0, 0.01}};
       },
       [](std::int64_t) {
         return ChannelExpectation{.frequencyHz = Figure{2345.678, 0.01}, .levelDbfs = Figure{-40.0, 0.01}};
       }},
      // At 96 kHz the band holds less than half of the rounding noise.
      {"FullScaleAt96000",
       96000.0,
       3.0,
       {Waveform::Sine, 1997},
       {Waveform::Sine, 3001},
       [=](std::int64_t) { return SineWave(1997, fullScale, 96000.0); },
       [=](std::int64_t) { return SineWave(3001, fullScale, 96000.0); },
       [=](std::int64_t) {
         // The band holds 19980/48000 = 0.416 of the rounding noise, so the expected THD+N is
         // about -101.9 dB where 44100 Hz gives -98.5 dB.
         return ChannelExpectation{.frequencyHz = Figure{1997.0, 0.01},
                                   .thdPlusNDb = Figure{NoiseAgainstSineDb(1.0 / 12.0, fullScale, 96000.0), 0.3}};
       },
       [](std::int64_t) {
         return ChannelExpectation{.frequencyHz = Figure{3001.0, 0.01}};
       }},
  };
}

class AnalogFiguresTest : public testing::TestWithParam<AnalogCase> {};

// Builds a played and a captured stream from the case's signals, checks the alignment, then
// compares the captured figures channel by channel.
TEST_P(AnalogFiguresTest, MeasuresKnownFigures) {
  const AnalogCase& c = GetParam();
  const auto frames = static_cast<std::int64_t>(c.seconds * c.rate);
  // Played as captured, but for a channel that played silence: the
  // figures are the capture's, and the alignment has a copy to find.
  const auto playedAs = [&](const analysis::PlayedChannel& p, const Signal& captured) -> Signal {
    // A channel declared silent must be played as zeros even if its capture holds a leak, or the
    // leak would count as played.
    if (p.waveform == Waveform::Silence) return [](std::int64_t) { return 0.0; };
    return captured;
  };
  const Signal left = c.left(frames), right = c.right(frames);
  const Stream played = ToneStream(frames, playedAs(c.leftPlayed, left), playedAs(c.rightPlayed, right));
  // Silence goes in front only, so the capture ends with the signal's last frame.
  const Stream captured = WithSilence(ToneStream(frames, left, right), kLead, 0);
  const auto rate = static_cast<std::int32_t>(c.rate);
  const analysis::VerifyResult r = analysis::Verify({played, rate, c.leftPlayed, c.rightPlayed}, {captured, rate});
  // Adds the full result table to the message of a check that fails below.
  SCOPED_TRACE(analysis::FormatTable(r));

  // Fatal, unlike the checks that follow: without an alignment the delay and the figures have
  // nothing to stand on.
  ASSERT_NE(r.alignment.method, analysis::AlignmentMethod::None);
  EXPECT_EQ(r.alignment.delayFrames, kLead);
  // The stretch measured must be nearly the whole run, up to a limit: at least 5.9 s of 6.5 s, 4.8
  // s of 5 s and 2.8 s of 3 s.
  EXPECT_GE(r.analog.windowSeconds, std::min(c.seconds - 0.2, 5.9));
  {
    // The braces end this trace before the right channel's begins, so a failure names one channel.
    SCOPED_TRACE("left");
    ExpectChannel(r.analog.left.captured, c.leftExpected(frames));
  }
  {
    SCOPED_TRACE("right");
    ExpectChannel(r.analog.right.captured, c.rightExpected(frames));
  }
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Tones, AnalogFiguresTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<AnalogCase>& info) { return info.param.name; });

// The played stream's own figures are reported beside the capture's, and
// the expected frequency is the caller's.
TEST(AnalogFigures, ReportsThePlayedStreamsOwnFigures) {
  const std::int64_t frames = 3 * 44100;
  // The left peaks at half of full scale and the right at a quarter. The capture halves both, so
  // the left is played at -6.02 dBFS and captured at -12.04 dBFS, and a mix-up of the two sets of
  // figures would show.
  const Stream played = ToneStream(frames, SineWave(997, 16384, 44100), SineWave(1499, 8192, 44100));
  const analysis::VerifyResult r = analysis::Verify({played, 44100, {Waveform::Sine, 997}, {Waveform::Sine, 1499}},
                                                    {WithSilence(Scaled(played, 0.5), 100, 0), 44100});
  EXPECT_NEAR(r.analog.left.played.levelDbfs, 20.0 * std::log10(0.5), 0.01);
  EXPECT_NEAR(r.analog.right.played.levelDbfs, 20.0 * std::log10(0.25), 0.01);
  EXPECT_NEAR(r.analog.left.captured.levelDbfs, 20.0 * std::log10(0.25), 0.01);
  EXPECT_EQ(r.analog.left.expectedFrequencyHz, 997.0);
  // 100 frames of lead at 44.1 frames per millisecond make about 2.27 ms.
  EXPECT_NEAR(r.analog.latencyMs, 100.0 / 44.1, 1e-9);
}

// Frames dropped or inserted inside the first stretch: the figures come
// from a clean stretch instead, as the tone itself is as clean as played.
TEST(AnalogFigures, AreMeasuredAwayFromDroppedAndInsertedFrames) {
  const std::int64_t frames = 8 * 44100;
  const Stream played = ProgramStream(frames, 44100, {Sine, 997, 20000}, {Sine, 1499, 15000});
  // The second capture gets its silence at 200000 first and its repeat at 50000 after, so neither
  // position is shifted by the other fault. Clean stretches of over 3.4 s remain around the faults
  // in both captures, more than the 2 s asked for below.
  for (const Stream& capture : {WithSilence(Dropped(played, 100000, 5), 3000, 0),
                                WithSilence(Repeated(SilenceInserted(played, 200000, 300), 50000, 7), 3000, 0)}) {
    const analysis::VerifyResult r =
        analysis::Verify({played, 44100, {Waveform::Sine, 997}, {Waveform::Sine, 1499}}, {capture, 44100});
    SCOPED_TRACE(analysis::FormatTable(r));
    EXPECT_GE(r.analog.windowSeconds, 2.0);
    for (const analysis::ChannelFigures* c : {&r.analog.left, &r.analog.right}) {
      // Compared with the played stream's own figure, so a stretch containing a fault would show
      // as extra noise.
      EXPECT_NEAR(c->captured.thdPlusNDb, c->played.thdPlusNDb, 0.2);
      EXPECT_NEAR(c->captured.frequencyHz, c->expectedFrequencyHz, 0.001);
    }
    // A few frames lost or added must not be read as a change of rate.
    EXPECT_NEAR(r.digital.rateRatio, 1.0, 1e-6);
  }
}

}  // namespace

namespace {

// Each captured channel is measured at the played tone it really carries:
// a swap, one channel's tone on both, a channel with nothing; no rate ratio
// is made of another tone.
TEST(AnalogFigures, MeasureTheToneEachChannelReallyCarries) {
  using analysis::Carries;
  const std::int64_t frames = 3 * 44100;
  const Stream played = ProgramStream(frames, 44100, {Sine, 997, 20000}, {Sine, 1499, 15000});
  // Copies one channel over both. Samples are interleaved, left at 2f and right at 2f + 1, so from
  // must be 0 or 1; it reads the untouched source while writing the copy.
  const auto mono = [](const Stream& s, int from) {
    Stream out = s;
    for (std::size_t f = 0; 2 * f < s.size(); ++f) out[2 * f] = out[2 * f + 1] = s[2 * f + from];
    return out;
  };
  // A capture and the played tone that each of its channels must be found to carry.
  struct Case {
    const char* name;
    Stream capture;
    Carries left, right;
  };
  // About -4.29 dBFS for the left tone and -6.79 dBFS for the right, far enough apart for the
  // level to show which one was measured.
  const double leftDbfs = 20.0 * std::log10(20000.0 / 32768.0), rightDbfs = 20.0 * std::log10(15000.0 / 32768.0);
  const Case cases[] = {
      {"straight", played, Carries::Left, Carries::Right},
      {"swapped", Swapped(played), Carries::Right, Carries::Left},
      {"swapped and inverted", Inverted(Swapped(played), 0), Carries::Right, Carries::Left},
      {"the left tone on both", mono(played, 0), Carries::Left, Carries::Left},
      {"the right tone on both", mono(played, 1), Carries::Right, Carries::Right},
      {"the right gone", Silenced(played, 1), Carries::Left, Carries::Neither},
      {"the right at -60 dB in the left only", Silenced(
           [&] {
             // Mixes a thousandth of the right channel, 15 LSB at its peak, into the left before
             // the right is silenced. The right tone then survives just as a leak, which must not
             // count as a channel carrying it.
             Stream s = played;
             for (std::size_t f = 0; 2 * f < s.size(); ++f)
               s[2 * f] = static_cast<std::int16_t>(std::lround(s[2 * f] + 0.001 * s[2 * f + 1]));
             return s;
           }(),
           1),
       Carries::Left, Carries::Neither},
  };
  for (const Case& c : cases) {
    const analysis::VerifyResult r =
        analysis::Verify({played, 44100, {Waveform::Sine, 997}, {Waveform::Sine, 1499}},
                         {WithSilence(c.capture, 3000, 0), 44100});
    SCOPED_TRACE(std::string(c.name) + "\n" + analysis::FormatTable(r));
    EXPECT_EQ(r.analog.left.carries, c.left);
    EXPECT_EQ(r.analog.right.carries, c.right);
    for (const auto& [figures, carried] : {std::pair{&r.analog.left, c.left}, std::pair{&r.analog.right, c.right}}) {
      // Nothing was found to measure, so the frequency must be NaN and the comparisons below do
      // not apply.
      if (carried == Carries::Neither) {
        EXPECT_TRUE(std::isnan(figures->captured.frequencyHz));
        continue;
      }
      // Follows the tone carried, not the channel's place: in a swapped capture the left channel
      // is expected at 1499 Hz.
      const double frequency = carried == Carries::Left ? 997.0 : 1499.0;
      EXPECT_NEAR(figures->captured.frequencyHz, frequency, 0.01);
      EXPECT_EQ(figures->expectedFrequencyHz, frequency);
      EXPECT_NEAR(figures->captured.levelDbfs, carried == Carries::Left ? leftDbfs : rightDbfs, 0.01);
      // The played figures must be those of the same tone too. For a swap, the captured left is
      // set against the played right's -6.79 dBFS.
      EXPECT_NEAR(figures->captured.levelDbfs, figures->played.levelDbfs, 0.01);
      // The other tone leaking in is noise to this one.
      if (carried == Carries::Right || c.right != Carries::Neither) {
        // The left channel is exempt when the right carries neither tone, because the -60 dB mix
        // leaves a leak of 15 against 20000, about -62.5 dB, well above this limit.
        EXPECT_LT(figures->captured.thdPlusNDb, -80.0);
      }
    }
    // Having no ratio at all is acceptable; a ratio made from two different tones, such as
    // 1499/997, is not.
    EXPECT_TRUE(std::isnan(r.digital.rateRatio) || std::abs(r.digital.rateRatio - 1.0) < 1e-6) << r.digital.rateRatio;
    for (const analysis::Finding& f : r.digital.findings)
      EXPECT_NE(f.kind, analysis::FindingKind::Resampled) << "nothing was resampled";
  }
}

}  // namespace

namespace {

// Filters the left channel alone and expects the filter's own response at 997 Hz back as gain and
// phase, while the right channel stays at zero for both.
TEST(AnalogFigures, AFilterOnOneChannelIsItsGainAndPhase) {
  const std::int64_t frames = 3 * 44100;
  const Stream played = ProgramStream(frames, 44100, {Sine, 997, 20000}, {Sine, 1499, 15000});
  const Filter lowPass = LowPass(2000.0, 0.7071, 44100.0);
  const Stream capture = WithSilence(lowPass.Applied(played, 0), 3000, 0);
  const analysis::VerifyResult r =
      analysis::Verify({played, 44100, {Waveform::Sine, 997}, {Waveform::Sine, 1499}}, {capture, 44100});
  SCOPED_TRACE(analysis::FormatTable(r));
  // The complex response holds both figures: its magnitude gives the gain in decibels and its
  // angle, turned from radians to degrees, the phase.
  const std::complex<double> h = lowPass.Response(997.0, 44100.0);
  // The filter's lag on the left must appear as phase and not move the delay, which the untouched
  // right channel still fixes at 3000 frames.
  EXPECT_EQ(r.alignment.delayFrames, 3000);
  EXPECT_NEAR(r.analog.left.gainDb, 20.0 * std::log10(std::abs(h)), 0.01);
  EXPECT_NEAR(r.analog.left.phaseDeg, std::arg(h) * 180.0 / M_PI, 0.5);
  EXPECT_NEAR(r.analog.right.gainDb, 0.0, 0.01);
  EXPECT_NEAR(r.analog.right.phaseDeg, 0.0, 0.5);
  // A phase shift from a filter must not be mistaken for a change of sign.
  for (const analysis::Finding& f : r.digital.findings) EXPECT_NE(f.kind, analysis::FindingKind::Inverted);
}

}  // namespace
