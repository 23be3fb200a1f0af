// Every vector path of the synthesis against the plain PortableSine loop, on
// random blocks of every kind of input: each must give the plain loop's
// samples without exception, so that a file rendered on one machine is the
// same file on every other. A difference is told apart as one a sine 1 ulp
// away would give (a rounding boundary the guard missed) or any other.
// SIGGEN_EXACTNESS_SAMPLES sets how many samples each path is compared on
// (default 10^6; scripts/exactness.sh runs 10^8).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/GenerateChannel.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "signal/SynthesisKernels.h"
#include "signal/EmulatedLanes.h"
#include "support/SampleRule.h"

namespace {

std::uint64_t SamplesToCompare() {
  const char* text = std::getenv("SIGGEN_EXACTNESS_SAMPLES");
  const double n = text != nullptr ? std::atof(text) : 0.0;
  return n >= 1 ? static_cast<std::uint64_t>(n) : 1000000;
}

struct Block {
  std::int32_t kind, frequency, level;
  double clock;
  StreamFormat format;
};

// Half the blocks at the window's own 44100 Hz s16, the rest at any rate
// and sample format the program plays.
StreamFormat RandomFormat(std::mt19937_64& random) {
  if (random() % 2 == 0) return {};
  constexpr SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};
  return {kSupportedRates[random() % std::size(kSupportedRates)], kFormats[random() % std::size(kFormats)]};
}

Block RandomBlock(std::mt19937_64& random) {
  std::uniform_int_distribution<int> pick(0, 99);
  Block b{};
  b.kind = pick(random) < 70 ? Sine : Meander;
  const int f = pick(random);
  b.frequency = f < 85 ? std::uniform_int_distribution<std::int32_t>(0, 20000)(random)
              : f < 95 ? std::uniform_int_distribution<std::int32_t>(-30000, 60000)(random)
                       : static_cast<std::int32_t>(random());
  // Frequencies whose phase lands next to a multiple of pi on every sample
  // or every few: the meander's sign is decided by the last bits there.
  if (pick(random) < 10) {
    static const std::int32_t kNearCrossings[] = {22050, 44100, 11025, 14700, 88200, 7350};
    b.kind = Meander;
    b.frequency = kNearCrossings[random() % 6] * (random() % 2 ? 1 : -1);
  }
  const int l = pick(random);
  b.level = l < 85 ? std::uniform_int_distribution<std::int32_t>(0, 32767)(random)
          : l < 95 ? std::uniform_int_distribution<std::int32_t>(-70000, 70000)(random)
                   : static_cast<std::int32_t>(random());
  const int c = pick(random);
  b.clock = c < 50 ? std::uniform_real_distribution<double>(0.0, 1e7)(random)
          : c < 90 ? std::pow(10.0, std::uniform_real_distribution<double>(-3.0, 7.0)(random))
                   : std::uniform_int_distribution<int>(0, 1 << 20)(random) * kBlockSeconds;
  b.format = RandomFormat(random);
  return b;
}

class KernelExactnessTest : public testing::TestWithParam<const SynthesisKernels*> {};

TEST_P(KernelExactnessTest, SamplesEqualThePlainLoopAtEveryRateAndFormat) {
  const SynthesisKernels& kernels = *GetParam();
  std::mt19937_64 random(0x5eed);
  // Room for the longest block (192000 Hz) of 32-bit samples.
  std::vector<std::uint32_t> want(BlockFramesAt(192000)), got(want.size());
  std::uint64_t compared = 0, boundary = 0, unexplained = 0;
  const std::uint64_t target = SamplesToCompare();
  while (compared < target) {
    const Block b = RandomBlock(random);
    // Mostly whole blocks; sometimes a short odd one, for the vector tails.
    const std::int32_t frames =
        random() % 8 == 0 ? std::int32_t(1 + random() % 37) : BlockFramesAt(b.format.rate);
    double wantClock = b.clock, gotClock = b.clock;
    GenerateChannelWith(ScalarKernels(), want.data(), b.format, b.kind, b.frequency, b.level, frames, wantClock);
    GenerateChannelWith(kernels, got.data(), b.format, b.kind, b.frequency, b.level, frames, gotClock);
    ASSERT_EQ(gotClock, wantClock);
    for (std::int32_t i = 0; i < frames; ++i) {
      const std::uint32_t g = testsupport::ChannelSampleBits(b.format, got.data(), i);
      const std::uint32_t w = testsupport::ChannelSampleBits(b.format, want.data(), i);
      if (g == w) continue;
      const bool onBoundary = testsupport::MatchRuleIn(b.format, b.kind, b.frequency, b.level, b.clock, i, g) ==
                              testsupport::RuleMatch::WithinOneUlp;
      (onBoundary ? boundary : unexplained)++;
      if (boundary + unexplained <= 5)
        ADD_FAILURE() << kernels.name << ": " << b.format.rate << " Hz " << SampleFormatName(b.format.sample)
                      << " kind " << b.kind << " f " << b.frequency << " level " << b.level << " clock "
                      << b.clock << " sample " << i << ": bits " << std::hex << g << " instead of " << w
                      << std::dec << (onBoundary ? " (on a rounding boundary)" : "");
    }
    compared += static_cast<std::uint64_t>(frames);
  }
  EXPECT_EQ(boundary + unexplained, 0u);
  std::printf("%s: %llu samples compared, %llu differ on a rounding boundary, %llu otherwise\n",
              kernels.name, static_cast<unsigned long long>(compared),
              static_cast<unsigned long long>(boundary), static_cast<unsigned long long>(unexplained));
  RecordProperty("samples_compared", std::to_string(compared));
  RecordProperty("boundary_differences", std::to_string(boundary));
}

// Blocks that random ones hardly ever are: a phase of exactly -0 (a
// falling sine's first sample at clock 0) and a level of 0, whose products
// are zeros a float keeps the sign of; and the clock at 0 in every format.
TEST_P(KernelExactnessTest, SignedZerosAndAStoppedClockEqualThePlainLoop) {
  const SynthesisKernels& kernels = *GetParam();
  constexpr SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};
  const struct {
    std::int32_t kind, frequency, level;
    double clock;
  } kCases[] = {{Sine, -1000, 20000, 0.0}, {Sine, 1000, 20000, 0.0}, {Sine, -1000, 0, 0.0},
                {Sine, 1000, 0, 0.25},      {Sine, -2071986176, 0, 0.0}, {Meander, -1000, 0, 0.0},
                {Meander, 1000, -20000, 0.0}, {Sine, 0, 20000, 0.0}};
  std::vector<std::uint32_t> want(BlockFramesAt(192000)), got(want.size());
  for (const SampleFormat sample : kFormats)
    for (const auto& c : kCases) {
      const StreamFormat format{176400, sample};
      const std::int32_t frames = 37;
      double wantClock = c.clock, gotClock = c.clock;
      GenerateChannelWith(ScalarKernels(), want.data(), format, c.kind, c.frequency, c.level, frames, wantClock);
      GenerateChannelWith(kernels, got.data(), format, c.kind, c.frequency, c.level, frames, gotClock);
      for (std::int32_t i = 0; i < frames; ++i)
        ASSERT_EQ(testsupport::ChannelSampleBits(format, got.data(), i),
                  testsupport::ChannelSampleBits(format, want.data(), i))
            << kernels.name << " " << SampleFormatName(sample) << " kind " << c.kind << " f " << c.frequency
            << " level " << c.level << " clock " << c.clock << " sample " << i;
    }
}

// The plain loop itself keeps the rule at every rate and format, exactly.
TEST(PlainLoopTest, KeepsTheRuleAtEveryRateAndFormat) {
  std::mt19937_64 random(0xfeed);
  std::vector<std::uint32_t> block(64);
  for (int round = 0; round < 4000; ++round) {
    Block b = RandomBlock(random);
    if (round < 24) b.format = {kSupportedRates[round % 6], static_cast<SampleFormat>(round / 6)};
    double clock = b.clock;
    GenerateChannelWith(ScalarKernels(), block.data(), b.format, b.kind, b.frequency, b.level, 64, clock);
    ASSERT_EQ(clock, 64 / double(b.format.rate) + b.clock);
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(testsupport::MatchRuleIn(b.format, b.kind, b.frequency, b.level, b.clock, i,
                                         testsupport::ChannelSampleBits(b.format, block.data(), i)),
                testsupport::RuleMatch::Exact)
          << b.format.rate << " Hz " << SampleFormatName(b.format.sample) << " kind " << b.kind << " f "
          << b.frequency << " level " << b.level << " clock " << b.clock << " sample " << i;
  }
}

// The vector paths this build has and this processor runs.
std::vector<const SynthesisKernels*> VectorPaths() {
  std::vector<const SynthesisKernels*> paths;
  const CpuFeatures cpu = DetectedCpuFeatures();
  if (const SynthesisKernels* k = Sse2Kernels()) paths.push_back(k);
  if (const SynthesisKernels* k = Avx2Kernels(); k && cpu.avx2 && cpu.fma) paths.push_back(k);
  if (const SynthesisKernels* k = Avx512Kernels(); k && cpu.avx512f && cpu.avx2 && cpu.fma) paths.push_back(k);
  return paths;
}

// The same on emulated lanes: the AVX-512 kernel's arithmetic, lane for
// lane, where the processor lacks it, and a width no block size divides.
std::vector<const SynthesisKernels*> PathsUnderTest() {
  std::vector<const SynthesisKernels*> paths = VectorPaths();
  paths.push_back(&testsupport::EmulatedKernels8());
  paths.push_back(&testsupport::EmulatedKernels3());
  return paths;
}

INSTANTIATE_TEST_SUITE_P(Paths, KernelExactnessTest, testing::ValuesIn(PathsUnderTest()),
                         [](const auto& info) { return std::string(info.param->name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelExactnessTest);

// The instruction sets an object's compiler options ("-mavx512f -mavx2
// -mfma") ask for, each of which the processor must have to run it.
std::vector<std::string> SetsIn(const std::string& options) {
  std::vector<std::string> sets;
  std::istringstream in(options);
  for (std::string option; in >> option;)
    if (option.rfind("-m", 0) == 0) sets.push_back(option.substr(2));
  return sets;
}

CpuFeatures WithOnly(const std::vector<std::string>& sets) {
  CpuFeatures cpu;
  for (const std::string& set : sets) {
    if (set == "avx2") cpu.avx2 = true;
    else if (set == "fma") cpu.fma = true;
    else if (set == "avx512f") cpu.avx512f = true;
    else ADD_FAILURE() << "an instruction set the dispatch does not know: " << set;
  }
  return cpu;
}

// Each object, by the options it is compiled with (not by what the
// dispatch asks): chosen on a processor with all of them, never on one
// that lacks any.
TEST(KernelDispatchTest, RunsAnObjectOnlyWhereTheProcessorHasAllItIsBuiltFor) {
#if defined(SIGGEN_AVX2_OPTIONS) && defined(SIGGEN_AVX512_OPTIONS)
  const struct {
    const SynthesisKernels* kernels;
    const char* options;
  } objects[] = {{Avx2Kernels(), SIGGEN_AVX2_OPTIONS}, {Avx512Kernels(), SIGGEN_AVX512_OPTIONS}};
  for (const auto& object : objects) {
    ASSERT_NE(object.kernels, nullptr);
    const std::vector<std::string> needs = SetsIn(object.options);
    ASSERT_FALSE(needs.empty()) << object.options;
    EXPECT_EQ(&KernelsFor(WithOnly(needs)), object.kernels) << object.kernels->name;
    for (std::size_t missing = 0; missing < needs.size(); ++missing) {
      std::vector<std::string> fewer = needs;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(missing));
      EXPECT_NE(&KernelsFor(WithOnly(fewer)), object.kernels)
          << object.kernels->name << " chosen without " << needs[missing];
    }
  }
  // With nothing beyond the baseline: SSE2 (with SLEEF) or the plain loop.
  const SynthesisKernels& baseline = KernelsFor(CpuFeatures{});
  EXPECT_TRUE(&baseline == Sse2Kernels() || &baseline == &ScalarKernels()) << baseline.name;
#else
  GTEST_SKIP() << "this build has no vector objects";
#endif
}

}  // namespace
