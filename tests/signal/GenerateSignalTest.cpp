// Block synthesis against known samples. The values far from clock zero were
// derived independently with exact rational arithmetic (2*pi rounded to an
// x87 long double, f * 2*pi rounded to a double once, t = i / 44100.0 + T),
// and were chosen where the plausible shortcuts give other samples: 2*pi held
// as a double, omega * t formed in extended precision, a clock accumulated as
// a sample count, truncation instead of rounding.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/SignalKind.h"

namespace {

using Block = std::array<std::int16_t, kBlockFrames>;

// A finished block together with the clock as GenerateSignal left it.
struct Synthesised {
  Block block;
  double clock;
};

// Prefills the block so that a sample left unwritten shows up as the fill value. The count passed
// is kBlockSamples, which covers both channels, while the block holds one channel's kBlockFrames
// samples.
Synthesised Synthesise(std::int32_t kind, std::int32_t frequency, std::int32_t level,
                       double clock, std::int16_t fill = 0x5a5a) {
  Synthesised out;
  out.block.fill(fill);
  out.clock = clock;
  GenerateSignal(out.block.data(), kind, frequency, level, kBlockSamples, out.clock);
  return out;
}

// One reference case. Samples maps an index in the block to its expected value, so a case can list
// just the telling positions; clockOut is the clock expected after one block.
struct KnownSamples {
  std::string name;
  std::int32_t kind, frequency, level;
  double clockIn;
  std::map<int, std::int16_t> samples;
  double clockOut;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of its raw bytes.
void PrintTo(const KnownSamples& c, std::ostream* os) { *os << c.name; }

class KnownSamplesTest : public testing::TestWithParam<KnownSamples> {};

TEST_P(KnownSamplesTest, MatchesReference) {
  const KnownSamples& c = GetParam();
  const Synthesised s = Synthesise(c.kind, c.frequency, c.level, c.clockIn);
  for (const auto& [index, value] : c.samples) EXPECT_EQ(s.block[index], value) << "sample " << index;
  // Compared exactly, not within a tolerance: a clock off in its last bit would shift the phase of
  // later blocks.
  EXPECT_EQ(s.clock, c.clockOut);
}

// Numbers the values from index 0, for cases that list the start of a block.
std::map<int, std::int16_t> Leading(std::vector<std::int16_t> values) {
  std::map<int, std::int16_t> out;
  for (std::size_t i = 0; i < values.size(); ++i) out[int(i)] = values[i];
  return out;
}

const double kOneBlock = 8192.0 / 44100.0;

// Sample 1 of the first case is sin(2 * pi * 1000 / 44100) * 20000 = 2839.9, rounded to 2840. At
// level 40000 sample 7 would be about 33601 and clips to 32767. Clipping is uneven: a meander at
// 40000 swings between 32767 and -32768, while one at 32767 negates to -32767. The names become
// test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, KnownSamplesTest,
    testing::Values(
        KnownSamples{"Sine1000FromZero", Sine, 1000, 20000, 0.0,
                     Leading({0, 2840, 5622, 8291, 10791, 13073, 15090, 16801, 18171, 19173, 19787,
                              20000}),
                     0.18575963718820862},
        KnownSamples{"Sine1000SecondBlock", Sine, 1000, 20000, kOneBlock, Leading({-19963, -19589}),
                     8192 / 44100.0 + kOneBlock},
        KnownSamples{"Sine1000AtTenMegaseconds", Sine, 1000, 32767, 1e7,
                     {{1, 4653}, {4, 17680}, {18, 17875}, {21, 4883}, {22, 233}, {52, 29573}},
                     10000000.185759638},
        KnownSamples{"Sine1000AtOneMegasecond", Sine, 1000, 32767, 1e6,
                     {{26, -17483}, {27, -21241}, {52, 29573}}, 1000000.1857596372},
        KnownSamples{"Sine15000AtOddClock", Sine, 15000, 32767, 98765.4321,
                     {{16, -11645}, {57, -21241}, {153, -8311}}, 98765.61785963719},
        KnownSamples{"SineLevelAbove16BitsClips", Sine, 1000, 40000, 0.0,
                     Leading({0, 5680, 11244, 16581, 21582, 26145, 30179, 32767, 32767}),
                     kOneBlock},
        KnownSamples{"SineNegativeLevelClipped", Sine, 1000, -40000, 0.0,
                     Leading({0, -5680, -11244, -16581, -21582, -26145, -30179, -32768}), kOneBlock},
        KnownSamples{"MeanderLevelAbove16Bits", Meander, 1000, 40000, 0.0,
                     {{0, 32767}, {22, 32767}, {23, -32768}}, kOneBlock},
        KnownSamples{"MeanderNegativeLevel", Meander, 1000, -40000, 0.0,
                     {{0, -32768}, {22, -32768}, {23, 32767}}, kOneBlock},
        KnownSamples{"MeanderFullScaleNegatesToMinusFullScale", Meander, 1000, 32767, 0.0,
                     {{0, 32767}, {23, -32767}}, kOneBlock}),
    [](const testing::TestParamInfo<KnownSamples>& info) { return info.param.name; });

// Whole-block checks: the pattern of the meander, and how special inputs act.
TEST(GenerateSignalTest, MeanderIsPlusThenMinusLevelWithPeriodOf44Point1Samples) {
  // 22 / 22.05 is still below one half period and 23 / 22.05 is past it, hence the change between
  // samples 22 and 23.
  const Synthesised s = Synthesise(Meander, 1000, 20000, 0.0);
  for (int i = 0; i <= 22; ++i) EXPECT_EQ(s.block[i], 20000) << i;
  for (int i = 23; i <= 44; ++i) EXPECT_EQ(s.block[i], -20000) << i;
  // Every sample is +level exactly where the 1000 Hz sine of the same clock
  // is not negative: a half period is 22.05 samples.
  for (int i = 45; i < kBlockFrames; ++i) {
    const double halfPeriods = i / 22.05;
    const bool positive = std::fmod(std::floor(halfPeriods), 2.0) == 0.0;
    // Every 441st sample falls exactly on a crossing (441 / 22.05 = 20), where rounding in this
    // division could pick either side. Any other sample is at least 1/441 of a half period away,
    // so the tolerance skips nothing else.
    if (std::abs(halfPeriods - std::round(halfPeriods)) < 1e-6) continue;  // on a crossing
    ASSERT_EQ(s.block[i], positive ? 20000 : -20000) << i;
  }
  EXPECT_EQ(s.clock, kOneBlock);
}

TEST(GenerateSignalTest, MeanderSharesZeroCrossingsWithSine) {
  const Synthesised sine = Synthesise(Sine, 7919, 30000, 123.456);
  const Synthesised meander = Synthesise(Meander, 7919, 30000, 123.456);
  for (int i = 0; i < kBlockFrames; ++i) {
    // A sine sample rounded to 0 has lost its sign and cannot tell which half period it is in.
    if (sine.block[i] == 0) continue;
    ASSERT_EQ(meander.block[i], sine.block[i] > 0 ? 30000 : -30000) << i;
  }
}

// Level zero is still a running signal: the clock moves on by one block, unlike Silence, which
// sets it back to zero.
TEST(GenerateSignalTest, LevelZeroGivesZerosAndClockStillAdvances) {
  for (const std::int32_t kind : {Sine, Meander}) {
    const Synthesised s = Synthesise(kind, 1000, 0, 2.5);
    for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(s.block[i], 0) << "kind " << kind << " i " << i;
    EXPECT_EQ(s.clock, 8192 / 44100.0 + 2.5);
  }
}

TEST(GenerateSignalTest, SilenceWritesZerosAndRestartsTheClock) {
  const Synthesised s = Synthesise(Silence, 1000, 20000, 1234.5);
  for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(s.block[i], 0) << i;
  EXPECT_EQ(s.clock, 0.0);
}

// The phase is zero at any clock, so the sine is 0 throughout, and the meander counts zero as its
// positive half.
TEST(GenerateSignalTest, FrequencyZeroIsSilentSineAndPositiveMeander) {
  const Synthesised sine = Synthesise(Sine, 0, 20000, 3.0);
  const Synthesised meander = Synthesise(Meander, 0, 20000, 3.0);
  for (int i = 0; i < kBlockFrames; ++i) {
    ASSERT_EQ(sine.block[i], 0) << i;
    ASSERT_EQ(meander.block[i], 20000) << i;
  }
  EXPECT_EQ(sine.clock, 8192 / 44100.0 + 3.0);
  EXPECT_EQ(meander.clock, 8192 / 44100.0 + 3.0);
}

// Exact negation holds because rounding is symmetric and level 20000 stays clear of the clipping
// limits, which are not symmetric.
TEST(GenerateSignalTest, NegativeFrequencyNegatesTheSine) {
  const Synthesised up = Synthesise(Sine, 1000, 20000, 0.75);
  const Synthesised down = Synthesise(Sine, -1000, 20000, 0.75);
  for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(down.block[i], -up.block[i]) << i;
  EXPECT_EQ(down.clock, up.clock);
}

// The fill differs from the default here to serve as the value that must survive in every sample.
TEST(GenerateSignalTest, UnknownKindLeavesBlockAndClockUntouched) {
  for (const std::int32_t kind : {3, -1, std::numeric_limits<std::int32_t>::max()}) {
    const Synthesised s = Synthesise(kind, 1000, 20000, 42.0, 0x1234);
    for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(s.block[i], 0x1234) << "kind " << kind;
    EXPECT_EQ(s.clock, 42.0) << "kind " << kind;
  }
}

// The count covers both channels, so 6 means three samples for this one: block[2] is written,
// block[3] is not, and the clock advances by 3 / 44100 s.
TEST(GenerateSignalTest, WritesOnlyItsShareOfTheCount) {
  std::array<std::int16_t, 8> block;
  block.fill(0x5a5a);
  double clock = 0.0;
  GenerateSignal(block.data(), Meander, 1000, 20000, 6, clock);
  EXPECT_EQ(block[2], 20000);
  EXPECT_EQ(block[3], 0x5a5a);
  EXPECT_EQ(clock, 3 / 44100.0);
}

// Successive blocks of an unchanged signal follow one continuous waveform:
// each sample is within rounding of the ideal sine at its absolute time.
TEST(GenerateSignalTest, SuccessiveBlocksJoinWithoutPhaseJump) {
  struct Tone {
    std::int32_t frequency, level;
  };
  for (const Tone tone : {Tone{1000, 20000}, Tone{17, 32767}, Tone{19999, 12345}}) {
    // Carried from block to block by GenerateSignal itself, over twelve blocks or about 2.2 s.
    double clock = 0.0;
    Block block;
    for (int b = 0; b < 12; ++b) {
      GenerateSignal(block.data(), Sine, tone.frequency, tone.level, kBlockSamples, clock);
      for (int i = 0; i < kBlockFrames; ++i) {
        // Time is taken from the absolute sample index in long double, so the reference gathers no
        // error from block to block.
        const long double t = (static_cast<long double>(b) * kBlockFrames + i) / 44100.0L;
        const long double ideal =
            std::sin(2 * std::numbers::pi_v<long double> * tone.frequency * t) * tone.level;
        // Rounding to an integer accounts for 0.5; the remaining 0.0001 allows for error in the
        // phase and the sine.
        ASSERT_LE(std::abs(block[i] - ideal), 0.5001L)
            << "frequency " << tone.frequency << " block " << b << " sample " << i;
      }
    }
  }
}

TEST(GenerateSignalTest, NonFiniteClockStaysInsideTheBlock) {
  for (const double clock : {std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
    // One element more than a block, to catch a write past the end.
    std::array<std::int16_t, kBlockFrames + 1> block;
    block.fill(0x5a5a);
    // GenerateSignal updates the clock it is given, so it gets a copy of the constant loop value.
    double c = clock;
    GenerateSignal(block.data(), Sine, 1000, 20000, kBlockSamples, c);
    EXPECT_EQ(block[0], 0);  // sin of a non-finite phase is no number: silence
    EXPECT_EQ(block[kBlockFrames], 0x5a5a);
  }
}

}  // namespace
