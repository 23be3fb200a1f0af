// The fast sine of the AVX2 and AVX-512 kernels, and the guard that keeps
// their samples the plain loop's. The sine is looked at through emulated
// lanes (support in EmulatedLanes.h), which compute what a vector lane
// computes, so these tests hold on a processor without AVX-512 as well.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "signal/AngularFrequency.h"
#include "signal/EmulatedLanes.h"
#include "signal/GuardedSynthesis.h"
#include "signal/PortableSine.h"
#include "signal/SignalKind.h"
#include "signal/SynthesisKernels.h"

namespace {

// The largest error the guard may be up against, per unit of level: the
// guard (2^-40, about 9e-13) is far above it.
constexpr double kFastSineBound = 1e-15;

struct PhaseFamily {
  const char* name;
  double (*draw)(std::mt19937_64&);
};

double Uniform(std::mt19937_64& r, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(r); }

const PhaseFamily kPhaseFamilies[] = {
    {"within a few turns", [](std::mt19937_64& r) { return Uniform(r, -20.0, 20.0); }},
    {"tiny", [](std::mt19937_64& r) { return std::pow(10.0, Uniform(r, -300.0, -1.0)); }},
    {"any size up to 2^45",
     [](std::mt19937_64& r) { return (r() % 2 ? 1 : -1) * std::pow(2.0, Uniform(r, -1.0, 44.99)); }},
    // A few ulps from whole multiples of pi/2, where the remainder is tiny
    // and the reduction's rounding would show first.
    {"next to multiples of pi/2",
     [](std::mt19937_64& r) {
       const double k = std::floor(std::pow(2.0, Uniform(r, 0.0, 44.0)));
       double phase = static_cast<double>(static_cast<long double>(k) * 1.5707963267948966192313216916L);
       for (int steps = static_cast<int>(r() % 9) - 4; steps != 0; steps += steps > 0 ? -1 : 1)
         phase = std::nextafter(phase, steps > 0 ? 1e300 : -1e300);
       return phase;
     }},
    // Phases as blocks make them: up to 20 kHz over clocks of up to nine years.
    {"block phases",
     [](std::mt19937_64& r) {
       const double omega = AngularFrequency(static_cast<std::int32_t>(r() % 20001));
       const double clock = std::pow(10.0, Uniform(r, -3.0, 8.45));
       return omega * (static_cast<double>(r() % 8192) / 44100.0 + clock);
     }},
};

TEST(FastSineTest, StaysWithinTheBoundTheGuardAssumes) {
  std::mt19937_64 random(0xfa57);
  for (const PhaseFamily& family : kPhaseFamilies) {
    double worst = 0.0, worstPhase = 0.0;
    for (int n = 0; n < 400000; ++n) {
      const double phase = family.draw(random);
      ASSERT_LT(std::fabs(phase), guarded::kFastPhaseLimit) << family.name;
      const double error = std::fabs(testsupport::FastSineOf(phase) - PortableSine(phase));
      if (error > worst) worst = error, worstPhase = phase;
    }
    EXPECT_LE(worst, kFastSineBound) << family.name << " at phase " << worstPhase;
    std::printf("%s: largest difference from the plain loop's sine %.3g\n", family.name, worst);
  }
  EXPECT_LT(kFastSineBound * 100.0, guarded::kBoundaryGuard);
}

// Blocks whose first sample's sine is, by the plain loop, exactly a short
// binary fraction, at a level that puts the product exactly on a
// half-integer: the plain loop rounds it half to even, and a fast sine one
// ulp off would round it the other way.
struct BoundaryCase {
  std::int32_t frequency, level;
  double clock;
};

std::vector<BoundaryCase> BoundaryCases() {
  std::vector<BoundaryCase> cases;
  const struct { double sine; std::int32_t level; } kTargets[] = {
      {0.5, 1}, {0.5, 3}, {0.5, 32767}, {-0.5, 5}, {0.25, 2}, {0.25, 6}, {0.75, 2}, {-0.75, 10},
  };
  for (const auto& target : kTargets) {
    for (std::int32_t frequency : {100, 997, 1000, 4410, 15000, 20000}) {
      const double omega = AngularFrequency(frequency);
      for (int turn : {0, 3, 250, 40000}) {
        // Walk the clock one ulp at a time either way from where the phase
        // is the arc sine (plus whole turns) until the plain loop's sine gives the
        // target; far from zero the phase's ulps are coarse and most walks
        // find nothing, which is fine.
        const double from = (std::asin(target.sine) + 2.0 * M_PI * (turn + (target.sine < 0))) / omega;
        double up = from, down = from;
        for (int step = 0; step < 20000; ++step) {
          if (PortableSine(omega * up) == target.sine) {
            cases.push_back({frequency, target.level, up});
            break;
          }
          if (PortableSine(omega * down) == target.sine) {
            cases.push_back({frequency, target.level, down});
            break;
          }
          up = std::nextafter(up, 1e300);
          down = std::nextafter(down, 0.0);
        }
      }
    }
  }
  return cases;
}

std::vector<const SynthesisKernels*> GuardedPaths() {
  std::vector<const SynthesisKernels*> paths{&testsupport::EmulatedKernels8(), &testsupport::EmulatedKernels3()};
  const CpuFeatures cpu = DetectedCpuFeatures();
  if (const SynthesisKernels* k = Sse2Kernels()) paths.push_back(k);
  if (const SynthesisKernels* k = Avx2Kernels(); k && cpu.avx2 && cpu.fma) paths.push_back(k);
  if (const SynthesisKernels* k = Avx512Kernels(); k && cpu.avx512f && cpu.avx2 && cpu.fma) paths.push_back(k);
  return paths;
}

// Sines one ulp above and below the plain loop's: as far off as the fast
// sine ever is, and always on the wrong side of an exact boundary.
using Lanes = testsupport::EmulatedLanes<4>;
Lanes::V UlpAbove(Lanes::V phase) { return Lanes::Each([&](int k) { return std::nextafter(PortableSine(phase[k]), 2.0); }); }
Lanes::V UlpBelow(Lanes::V phase) { return Lanes::Each([&](int k) { return std::nextafter(PortableSine(phase[k]), -2.0); }); }

const SynthesisKernels kUlpAbove = testsupport::GuardedKernels<Lanes, &UlpAbove>("ulp-above");
const SynthesisKernels kUlpBelow = testsupport::GuardedKernels<Lanes, &UlpBelow>("ulp-below");

TEST(GuardTest, SamplesOnARoundingBoundaryAreThePlainLoops) {
  const std::vector<BoundaryCase> cases = BoundaryCases();
  ASSERT_GE(cases.size(), 20u);
  // The cases have teeth: an ulp either way rounds some of them otherwise.
  int offByAnUlpDiffers = 0;
  for (const BoundaryCase& c : cases) {
    const double omega = AngularFrequency(c.frequency);
    const double s = PortableSine(omega * c.clock);
    for (const double off : {std::nextafter(s, 2.0), std::nextafter(s, -2.0)})
      if (std::nearbyint(off * c.level) != std::nearbyint(s * c.level)) ++offByAnUlpDiffers;
  }
  EXPECT_GT(offByAnUlpDiffers, 10);

  std::vector<const SynthesisKernels*> paths = GuardedPaths();
  paths.push_back(&kUlpAbove);
  paths.push_back(&kUlpBelow);
  for (const SynthesisKernels* kernels : paths) {
    for (const BoundaryCase& c : cases) {
      std::int16_t want[16], got[16];
      double wantClock = c.clock, gotClock = c.clock;
      GenerateSignalWith(ScalarKernels(), want, Sine, c.frequency, c.level, 32, wantClock);
      GenerateSignalWith(*kernels, got, Sine, c.frequency, c.level, 32, gotClock);
      for (int i = 0; i < 16; ++i)
        ASSERT_EQ(got[i], want[i]) << kernels->name << ": f " << c.frequency << " level " << c.level
                                   << " clock " << c.clock << " sample " << i;
    }
  }
  std::printf("%zu boundary cases; a sine an ulp off rounds %d of them otherwise\n", cases.size(),
              offByAnUlpDiffers);
}

}  // namespace
