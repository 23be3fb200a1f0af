// The synthesis's own sine against the true sine, computed by MPFR with
// 256 bits, on dense tables of arguments: every size from the smallest to
// the largest double, the phases blocks reach (an hour of 20 kHz, clocks
// of years) and the doubles nearest to multiples of pi/2, where the
// reduction is tested hardest. Reports the largest error in ulps and how
// many results are not the correctly rounded sine; the same bits on every
// machine are pinned by a table of results.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "signal/AngularFrequency.h"
#include "signal/PortableSine.h"

namespace {

std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The true sine to 256 bits, and its error measure.
class TrueSine {
 public:
  TrueSine() {
    mpfr_inits2(256, x_, s_, d_, static_cast<mpfr_ptr>(nullptr));
  }
  ~TrueSine() { mpfr_clears(x_, s_, d_, static_cast<mpfr_ptr>(nullptr)); }
  TrueSine(const TrueSine&) = delete;
  TrueSine& operator=(const TrueSine&) = delete;

  // sin x correctly rounded to a double.
  double Rounded(double x) {
    Compute(x);
    return mpfr_get_d(s_, MPFR_RNDN);
  }
  // The last UlpError's sin x, correctly rounded to a double.
  double LastRounded() const { return mpfr_get_d(s_, MPFR_RNDN); }
  // |value - sin x| in units of the last place of sin x's double.
  double UlpError(double x, double value) {
    Compute(x);
    // The spacing of the doubles in the binade the true value lies in:
    // [2^(e-1), 2^e) holds them 2^(e-53) apart.
    const long e = mpfr_zero_p(s_) ? -1074 : mpfr_get_exp(s_);
    const double ulp = std::ldexp(1.0, static_cast<int>(std::max(e - 53, -1074L)));
    mpfr_set_d(d_, value, MPFR_RNDN);
    mpfr_sub(d_, d_, s_, MPFR_RNDN);
    mpfr_abs(d_, d_, MPFR_RNDN);
    mpfr_div_d(d_, d_, ulp, MPFR_RNDN);
    return mpfr_get_d(d_, MPFR_RNDU);
  }

 private:
  void Compute(double x) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_sin(s_, x_, MPFR_RNDN);
  }
  mpfr_t x_, s_, d_;
};

double Uniform(std::mt19937_64& r, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(r); }

double Omega(std::int32_t frequency) { return AngularFrequency(frequency); }

struct Family {
  const char* name;
  int count;
  double (*draw)(std::mt19937_64&, int n);
};

const Family kFamilies[] = {
    {"a few turns either way", 400000, [](std::mt19937_64& r, int) { return Uniform(r, -20.0, 20.0); }},
    {"every binade, 2^-30 to 2^1024", 400000,
     [](std::mt19937_64& r, int) {
       return (r() % 2 ? 1 : -1) * std::ldexp(Uniform(r, 1.0, 2.0), static_cast<int>(r() % 1054) - 30);
     }},
    {"tiny, down to the subnormals", 20000,
     [](std::mt19937_64& r, int) { return std::ldexp(Uniform(r, 1.0, 2.0), -static_cast<int>(r() % 1070) - 5); }},
    // An hour of 20 kHz at 44100 Hz; clocks of up to ten years at audible
    // frequencies; and the last second of the hour at every rate.
    {"an hour of 20 kHz", 400000,
     [](std::mt19937_64& r, int) {
       return Omega(20000) * (static_cast<double>(r() % 8192) / 44100.0 + Uniform(r, 0.0, 3600.0));
     }},
    {"clocks of years", 200000,
     [](std::mt19937_64& r, int) {
       return Omega(static_cast<std::int32_t>(r() % 20001)) *
              (static_cast<double>(r() % 8192) / 44100.0 + std::pow(10.0, Uniform(r, -3.0, 8.5)));
     }},
    {"the hour's last second, sample by sample", 192000,
     [](std::mt19937_64&, int n) { return Omega(20000) * (static_cast<double>(n) / 192000.0 + 3599.0); }},
    // Within a few ulps of k * pi/2, for k up to 2^60.
    {"next to multiples of pi/2", 200000,
     [](std::mt19937_64& r, int) {
       const long double k = std::floor(std::pow(2.0L, static_cast<long double>(Uniform(r, 0.0, 60.0))));
       double x = static_cast<double>(k * 1.5707963267948966192313216916397514L);
       for (int steps = static_cast<int>(r() % 9) - 4; steps != 0; steps += steps > 0 ? -1 : 1)
         x = std::nextafter(x, steps > 0 ? 1e300 : -1e300);
       return x;
     }},
};

// Arguments known to be hard: the doubles nearest to multiples of pi/2
// (the nearest of all, 6381956970095103 * 2^797), the phase an hour of
// 20 kHz reaches, where C libraries are seen to differ, and the ends of
// the range.
const double kHardArguments[] = {
    6381956970095103.0 * 0x1p797, 5261692873635770.0 * 0x1p499, 8719543431285932.0 * 0x1p-6,
    452389342.11692977, 1e6, 1e22, 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.921fb54442d18p-1,
    0x1.921fb54442d19p-1, 355.0, 104348.0, 1.5707963267948966e9, DBL_MAX, -DBL_MAX, 0x1p-1022, 0x1p-26,
    0x1.fffffffffffffp-27,
};

TEST(PortableSineTest, IsWithinHalfAnUlpAndAHairOfTheTrueSine) {
  TrueSine truth;
  std::mt19937_64 random(0x51e);
  double overall = 0.0;
  std::uint64_t total = 0, misrounded = 0;
  for (const Family& family : kFamilies) {
    double worst = 0.0, worstArgument = 0.0;
    std::uint64_t wrong = 0;
    for (int n = 0; n < family.count; ++n) {
      const double x = family.draw(random, n);
      const double s = PortableSine(x);
      const double error = truth.UlpError(x, s);
      if (error > worst) worst = error, worstArgument = x;
      if (s != truth.LastRounded()) ++wrong;
    }
    EXPECT_LT(worst, 0.5 + 0x1p-12) << family.name << " at " << worstArgument;
    std::printf("%s: %d arguments, largest error %.9f ulp (at %.17g), %llu not correctly rounded\n", family.name,
                family.count, worst, worstArgument, static_cast<unsigned long long>(wrong));
    overall = std::max(overall, worst);
    total += static_cast<std::uint64_t>(family.count);
    misrounded += wrong;
  }
  for (const double x : kHardArguments) {
    const double error = truth.UlpError(x, PortableSine(x));
    EXPECT_LT(error, 0.5 + 0x1p-12) << x;
    EXPECT_EQ(PortableSine(x), truth.Rounded(x)) << x;
    overall = std::max(overall, error);
  }
  // Correct rounding all but where the true sine lies next to a midpoint:
  // at 2^-70 of relative error, a few in a million at most.
  EXPECT_LE(misrounded, total / 100000);
  std::printf("largest error %.9f ulp; %llu of %llu not correctly rounded\n", overall,
              static_cast<unsigned long long>(misrounded), static_cast<unsigned long long>(total));
  RecordProperty("largest_error_ulp", std::to_string(overall));
}

TEST(PortableSineTest, IsOddKeepsSignedZerosAndGivesNoNumberForInfinities) {
  std::mt19937_64 random(0x0dd);
  for (int n = 0; n < 100000; ++n) {
    const double x = std::ldexp(Uniform(random, 1.0, 2.0), static_cast<int>(random() % 1080) - 60);
    ASSERT_EQ(Bits(PortableSine(-x)), Bits(-PortableSine(x))) << x;
  }
  EXPECT_EQ(Bits(PortableSine(0.0)), Bits(0.0));
  EXPECT_EQ(Bits(PortableSine(-0.0)), Bits(-0.0));
  EXPECT_EQ(PortableSine(0x1p-1074), 0x1p-1074);
  EXPECT_TRUE(std::isnan(PortableSine(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(PortableSine(-std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(PortableSine(std::numeric_limits<double>::quiet_NaN())));
}

// The bits themselves, as every machine must give them (these are the
// correctly rounded sines, which glibc gives too; mingw-w64's C library
// gives other bits for the first two).
TEST(PortableSineTest, GivesTheseBitsOnEveryMachine) {
  const struct {
    double x;
    std::uint64_t bits;
  } kTable[] = {
      {452389342.11692977, 0xbe9ea8272bed056a}, {1e6, 0xbfd6664b2568d867}, {1e22, 0xbfeb453ab76bf397},
      {0.5, 0x3fdeaee8744b05f0},  {3.0, 0x3fc210386db6d55b}, {1e300, 0xbfea2c16b010e385},
  };
  for (const auto& c : kTable) EXPECT_EQ(Bits(PortableSine(c.x)), c.bits) << c.x;
}

}  // namespace
