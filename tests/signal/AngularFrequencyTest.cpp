// omega = f * 2*pi as the synthesis forms it: the bits x86-64's extended
// long double gives, on every machine.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>

#include "signal/AngularFrequency.h"

namespace {

std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(AngularFrequencyTest, GivesTheseBitsOnEveryMachine) {
  const struct {
    std::int32_t frequency;
    std::uint64_t bits;
  } kTable[] = {{1, 0x401921fb54442d18},          {20, 0x405f6a7a2955385e},    {440, 0x40a59933fc6a96c1},
                {997, 0x40b87855f3cb60e8},        {1000, 0x40b88b2f704a940a},  {19997, 0x40feaccdb49545da},
                {20000, 0x40feadfb4c5d390c},      {-1000, 0xc0b88b2f704a940a}, {2147483647, 0x420921fb5411e922},
                {-2147483647 - 1, 0xc20921fb54442d18}};
  for (const auto& c : kTable) EXPECT_EQ(Bits(AngularFrequency(c.frequency)), c.bits) << c.frequency;
  EXPECT_EQ(Bits(AngularFrequency(0)), Bits(0.0));
}

// Where long double is x87's extended format, against the product formed
// there (every int32 agrees: checked once, exhaustively, in a minute; here
// every frequency a user can type and a few million others).
TEST(AngularFrequencyTest, IsTheExtendedProductRoundedToADouble) {
#if LDBL_MANT_DIG == 64
  const auto extended = [](std::int32_t f) {
    return static_cast<double>(static_cast<long double>(f) * 6.283185307179586477L);
  };
  for (std::int32_t f = -200000; f <= 200000; ++f) ASSERT_EQ(AngularFrequency(f), extended(f)) << f;
  std::mt19937_64 random(0x0e6a);
  for (int n = 0; n < 4000000; ++n) {
    const auto f = static_cast<std::int32_t>(static_cast<std::uint32_t>(random()));
    ASSERT_EQ(AngularFrequency(f), extended(f)) << f;
  }
#else
  GTEST_SKIP() << "long double is not x87's extended format here";
#endif
}

}  // namespace
