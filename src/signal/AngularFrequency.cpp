#include "signal/AngularFrequency.h"

#include <cmath>
#include <cstdint>

namespace {

// 6.283185307179586477 in x87 extended precision: this significand times
// 2^-61.
constexpr std::uint64_t kTwoPiSignificand = 0xc90fdaa22168c235u;
constexpr int kTwoPiExponent = -61;

// A whole number below 2^128 as two halves.
struct Wide {
  std::uint64_t hi, lo;
};

int BitLength(const Wide& v) {
  int n = 0;
  for (std::uint64_t h = v.hi; h != 0; h >>= 1) ++n;
  if (n != 0) return n + 64;
  for (std::uint64_t l = v.lo; l != 0; l >>= 1) ++n;
  return n;
}

Wide ShiftRight(const Wide& v, int n) {
  if (n == 0) return v;
  if (n >= 64) return {0, v.hi >> (n - 64)};
  return {v.hi >> n, (v.lo >> n) | (v.hi << (64 - n))};
}

bool Bit(const Wide& v, int n) { return ((n >= 64 ? v.hi >> (n - 64) : v.lo >> n) & 1u) != 0; }

bool AnyBelow(const Wide& v, int n) {
  if (n >= 64) return v.lo != 0 || (n > 64 && (v.hi & ((std::uint64_t{1} << (n - 64)) - 1)) != 0);
  return n > 0 && (v.lo & ((std::uint64_t{1} << n) - 1)) != 0;
}

// v rounded to `bits` significant bits, to nearest with ties to even, as
// a significand (below 2^bits, or 2^bits after a carry) times 2^exponent.
struct Rounded {
  std::uint64_t significand;
  int exponent;
};

Rounded RoundTo(const Wide& v, int bits) {
  const int drop = BitLength(v) - bits;
  if (drop <= 0) return {v.lo, 0};
  std::uint64_t q = ShiftRight(v, drop).lo;
  const bool half = Bit(v, drop - 1), beyond = AnyBelow(v, drop - 1);
  if (half && (beyond || (q & 1u) != 0)) ++q;
  int exponent = drop;
  if (bits < 64 && q == (std::uint64_t{1} << bits)) q >>= 1, ++exponent;
  if (bits == 64 && q == 0) q = std::uint64_t{1} << 63, ++exponent;  // carried out of 64 bits
  return {q, exponent};
}

}  // namespace

double AngularFrequency(std::int32_t frequency) {
  if (frequency == 0) return 0.0;
  const std::uint64_t f = frequency < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(frequency)
                                        : static_cast<std::uint64_t>(frequency);
  // f * significand exactly (f below 2^32): two 32-bit halves' products.
  const std::uint64_t low = f * (kTwoPiSignificand & 0xffffffffu);
  const std::uint64_t high = f * (kTwoPiSignificand >> 32);
  Wide product{high >> 32, high << 32};
  product.lo += low;
  if (product.lo < low) ++product.hi;
  // Rounded to an extended significand, then to a double's.
  const Rounded extended = RoundTo(product, 64);
  const Rounded twice = RoundTo({0, extended.significand}, 53);
  const double magnitude =
      std::ldexp(static_cast<double>(twice.significand), extended.exponent + twice.exponent + kTwoPiExponent);
  return frequency < 0 ? -magnitude : magnitude;
}
