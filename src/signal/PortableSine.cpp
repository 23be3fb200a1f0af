#include "signal/PortableSine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "signal/DoubleDouble.h"

// The steps below must be rounded one by one, in double precision: a
// product folded into a fused multiply-add, or arithmetic carried in a
// wider format, would give other bits on other machines. GCC and Clang get
// -ffp-contract=off from src/signal/CMakeLists.txt, MSVC /fp:precise.
#if defined(__FAST_MATH__)
#error "the portable sine needs IEEE arithmetic: build without -ffast-math"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the portable sine needs double arithmetic rounded to double (SSE2 on 32-bit x86)"
#endif
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

namespace {

using doubledouble::Value;

// The first 1280 bits of 2/pi after the binary point, 32 to an element,
// most significant first: enough for the largest double's product to keep
// 170 bits below its quarter-turn count.
constexpr std::uint32_t kTwoOverPi[40] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d};
constexpr int kWindowLimbs = 8;

constexpr Value kHalfPi{1.5707963267948966, 6.123233995736766e-17};
// The largest double below pi/4: up to it no reduction is needed.
constexpr double kQuarterPi = 0.7853981633974483;

// 1/n! as double-doubles, the Taylor coefficients summed in double-double.
constexpr Value kInverse3{0.16666666666666666, 9.25185853854297e-18};
constexpr Value kInverse4{0.041666666666666664, 2.3129646346357427e-18};
constexpr Value kInverse5{0.008333333333333333, 1.1564823173178714e-19};
constexpr Value kInverse6{0.001388888888888889, -5.300543954373577e-20};
constexpr Value kInverse7{0.0001984126984126984, 1.7209558293420705e-22};
constexpr Value kInverse8{2.48015873015873e-05, 2.1511947866775882e-23};
// ... and the rest to the nearest double.
constexpr double kInverse9 = 2.7557319223985893e-06, kInverse10 = 2.755731922398589e-07,
                 kInverse11 = 2.505210838544172e-08, kInverse12 = 2.08767569878681e-09,
                 kInverse13 = 1.6059043836821613e-10, kInverse14 = 1.1470745597729725e-11,
                 kInverse15 = 7.647163731819816e-13, kInverse16 = 4.779477332387385e-14,
                 kInverse17 = 2.8114572543455206e-15, kInverse18 = 1.5619206968586225e-16,
                 kInverse19 = 8.22063524662433e-18, kInverse20 = 4.110317623312165e-19,
                 kInverse21 = 1.9572941063391263e-20, kInverse22 = 8.896791392450574e-22,
                 kInverse23 = 3.868170170630684e-23;

constexpr Value Negated(Value v) { return {-v.hi, -v.lo}; }

// 2^e, for e within the normal range.
double PowerOfTwo(int e) {
  const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// x = quarter * pi/2 + rest (modulo 2*pi), |rest| <= pi/4.
struct Reduced {
  int quarter;
  Value rest;
};

// For finite x > pi/4. With x = m * 2^e (m a 53-bit whole number), bits of
// 2/pi worth 2^-j for j <= e - 2 add multiples of 4 quarter turns to
// x * 2/pi and are left out: the product of m with the 256 bits from there
// on (the 32-bit element holding bit e - 1) holds, exactly, the quarter
// count in its two bits above 2^-s and the fraction of a quarter turn below
// them, short of the bits of 2/pi beyond the window, less than m * 2^-s
// altogether (s >= 223: below 2^-170, while no double lies nearer than
// 2^-62 quarter turns to a multiple of pi/2).
Reduced ReduceByQuarterTurns(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = static_cast<int>(bits >> 52) - 1075;
  const int first = std::max(1, e - 1);
  const int a = (first - 1) / 32;
  const int s = 32 * (a + kWindowLimbs) - e;

  // m * window, 32 bits to an element, least significant first.
  constexpr int kLimbs = kWindowLimbs + 2;
  std::uint32_t p[kLimbs] = {};
  const std::uint64_t mParts[2] = {m & 0xffffffffu, m >> 32};
  for (int j = 0; j < kWindowLimbs; ++j) {
    const std::uint64_t w = kTwoOverPi[a + kWindowLimbs - 1 - j];
    std::uint64_t carry = 0;
    for (int i = 0; i < 2; ++i) {
      const std::uint64_t t = mParts[i] * w + p[i + j] + carry;
      p[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    p[j + 2] = static_cast<std::uint32_t>(carry);
  }
  const auto bit = [&](int b) { return static_cast<int>((p[b / 32] >> (b % 32)) & 1u); };
  int quarter = bit(s) | bit(s + 1) << 1;
  // Keep the fraction: the bits below 2^-s.
  const int top = s / 32;
  p[top] &= (std::uint32_t{1} << (s % 32)) - 1u;
  for (int k = top + 1; k < kLimbs; ++k) p[k] = 0;
  // From half a quarter turn up, count the next quarter and take the
  // fraction from it, negative: 2^s - fraction, in two's complement.
  const bool negative = bit(s - 1) != 0;
  if (negative) {
    ++quarter;
    std::uint64_t borrow = 1;
    for (int k = 0; k <= top; ++k) {
      const std::uint64_t t = static_cast<std::uint64_t>(~p[k]) + borrow;
      p[k] = static_cast<std::uint32_t>(t);
      borrow = t >> 32;
    }
    p[top] &= (std::uint32_t{1} << (s % 32)) - 1u;
  }
  int highest = top;
  while (highest > 0 && p[highest] == 0) --highest;
  // The fraction from its four leading elements (at least 97 bits), each
  // exact as a double, summed in double-double.
  Value fraction{static_cast<double>(p[highest]) * PowerOfTwo(32 * highest - s), 0.0};
  for (int k = highest - 1; k >= 0 && k >= highest - 3; --k)
    fraction = doubledouble::Add(fraction, static_cast<double>(p[k]) * PowerOfTwo(32 * k - s));
  if (negative) fraction = Negated(fraction);
  return {quarter & 3, doubledouble::Multiply(fraction, kHalfPi)};
}

// sin r for |r| <= pi/4 (a hair beyond is fine): r + r^3 * S(r^2), S's
// first three terms in double-double and the rest, from r^9/9! to r^23/23!
// (the first left out is below 2^-92 of r), in double.
double SineNearZero(Value r) {
  const Value z = doubledouble::Multiply(r, r);
  const double x = z.hi;
  const double tail =
      ((((((-kInverse23 * x + kInverse21) * x - kInverse19) * x + kInverse17) * x - kInverse15) * x + kInverse13) * x -
       kInverse11) * x + kInverse9;
  Value series = doubledouble::Add(Negated(kInverse7), z.hi * tail);
  series = doubledouble::Add(kInverse5, doubledouble::Multiply(z, series));
  series = doubledouble::Add(Negated(kInverse3), doubledouble::Multiply(z, series));
  const Value cube = doubledouble::Multiply(r, z);
  return doubledouble::Add(r, doubledouble::Multiply(cube, series)).hi;
}

// cos r for |r| <= pi/4: 1 + r^2 * C(r^2), C's first four terms in
// double-double and the rest, from r^10/10! to r^22/22! (the first left out
// below 2^-87), in double.
double CosineNearZero(Value r) {
  const Value z = doubledouble::Multiply(r, r);
  const double x = z.hi;
  const double tail =
      (((((-kInverse22 * x + kInverse20) * x - kInverse18) * x + kInverse16) * x - kInverse14) * x + kInverse12) * x -
      kInverse10;
  Value series = doubledouble::Add(kInverse8, z.hi * tail);
  series = doubledouble::Add(Negated(kInverse6), doubledouble::Multiply(z, series));
  series = doubledouble::Add(kInverse4, doubledouble::Multiply(z, series));
  series = doubledouble::Add(doubledouble::Multiply(z, series), -0.5);
  return doubledouble::Add(doubledouble::Multiply(z, series), 1.0).hi;
}

}  // namespace

double PortableSine(double x) {
  const double a = std::fabs(x);
  if (!(a <= DBL_MAX)) return x - x;  // no number for infinities and no number
  // Below 2^-26, x^3/6 is under a quarter ulp of x: sin x rounds to x.
  if (a < 0x1p-26) return x;
  const Reduced reduced = a <= kQuarterPi ? Reduced{0, {a, 0.0}} : ReduceByQuarterTurns(a);
  // Quarter turn q: sin, cos, -sin, -cos of the rest for q = 0..3.
  double s = (reduced.quarter & 1) != 0 ? CosineNearZero(reduced.rest) : SineNearZero(reduced.rest);
  if ((reduced.quarter & 2) != 0) s = -s;
  return x < 0 ? -s : s;
}
