#pragma once

// Block synthesis for vector units with fused multiply-add, written once
// over a small set of lane operations (`Isa`: AVX2 and AVX-512 supply
// them) and giving exactly the plain loop's samples, whose sine is
// PortableSine.
//
// The sine of each phase is evaluated fast: the phase is reduced by
// k * pi/2 (k = the nearest whole number of quarter turns) in two fused
// steps, the first of which is exact, and the sine or cosine of the
// remainder r (|r| <= pi/4 + a hair) is summed from its Taylor series to
// r^15 and r^16. Against the true sine the value is off by less than 1e-15
// for phases below 2^45 (truncation under 5e-17, reduction under 1e-16,
// rounding of the sums a few 1e-16); PortableSine is within 0.51 ulp
// (under 1.2e-16) of the true sine too. A sample only depends on which side of a rounding
// boundary (a half-integer, after scaling by the level) the product falls,
// so wherever the fast product is farther than |level| * 2^-40 (over a
// thousand times those errors) from such a boundary, it rounds to the very
// sample the plain loop gives. The few lanes that are not that far, and
// those whose phase is too large or no number, are computed the plain way,
// one at a time. The meander does the same with the sign, using the
// quotient phase / pi.
//
// Float samples are guarded the same way, against the midpoints between
// floats instead of half-integers (see SineFloat).
//
// Every function here is a template on `Isa`, a type private to each
// instruction set's file, so each file gets its own copies compiled for its
// set, none visible to the linker. (A shared inline function compiled with
// AVX-512 enabled could otherwise be the copy the linker keeps for every
// caller, and fault on processors without it.)
#include <cmath>
#include <cstdint>

#include "signal/PortableSine.h"

namespace guarded {

// Phases at or above this (or no number) skip the fast path: below it the
// nearest quarter-turn count is a small whole double and the reduction's
// error stays under 1e-16.
inline constexpr double kFastPhaseLimit = 35184372088832.0;  // 2^45
inline constexpr double kTwoOverPi = 0.63661977236758134308;
// pi/2 as the sum of two doubles: the first is the nearest double, the
// second the nearest double to the rest (the part beyond is below 1e-32).
inline constexpr double kHalfPiHigh = 1.5707963267948966192;
inline constexpr double kHalfPiLow = 6.1232339957367660359e-17;
// How near to a rounding boundary, per unit of level, a fast product may
// lie before the sample is computed the plain way.
inline constexpr double kBoundaryGuard = 9.094947017729282e-13;  // 2^-40

// omega * (i / rate + start) for the lanes from `index`, with each of the
// three phase operations rounded on its own, as the plain loop does.
template <class Isa>
inline typename Isa::V Phases(typename Isa::V index, typename Isa::V omega, typename Isa::V start,
                              typename Isa::V rate) {
  return Isa::Mul(omega, Isa::Add(Isa::Div(index, rate), start));
}

// The fast sine of phases below kFastPhaseLimit (see the top of the file).
template <class Isa>
inline typename Isa::V FastSine(typename Isa::V phase) {
  using V = typename Isa::V;
  const V quarters = Isa::RoundToNearest(Isa::Mul(phase, Isa::Set(kTwoOverPi)));
  // phase - quarters * high is exact. With no quarter turn it is the
  // phase itself; from a phase of 1 up, both terms are whole multiples of
  // 2^-52 and their difference is below 2; below 1 (one quarter turn),
  // multiples of 2^-53 and the difference below 1: 53 bits either way.
  V r = Isa::MulAdd(Isa::Neg(quarters), Isa::Set(kHalfPiHigh), phase);
  r = Isa::MulAdd(Isa::Neg(quarters), Isa::Set(kHalfPiLow), r);
  const V z = Isa::Mul(r, r), z2 = Isa::Mul(z, z), z4 = Isa::Mul(z2, z2);
  // sin r = r - r^3/3! + ... - r^15/15!  and  cos r = 1 - r^2/2! + ... + r^16/16!,
  // as polynomials in z = r^2 summed in pairs (Estrin's scheme), which
  // keeps the chains of dependent steps short.
  const auto pair = [&](double low, double high) { return Isa::MulAdd(Isa::Set(high), z, Isa::Set(low)); };
  const V sinLow = Isa::MulAdd(pair(-1.0 / 5040.0, 1.0 / 362880.0), z2, pair(-1.0 / 6.0, 1.0 / 120.0));
  const V sinHigh = Isa::MulAdd(Isa::Set(-1.0 / 1307674368000.0), z2, pair(-1.0 / 39916800.0, 1.0 / 6227020800.0));
  const V sinSeries = Isa::MulAdd(sinHigh, z4, sinLow);
  const V s = Isa::MulAdd(Isa::Mul(r, z), sinSeries, r);
  const V cosLow = Isa::MulAdd(pair(-1.0 / 720.0, 1.0 / 40320.0), z2, pair(-0.5, 1.0 / 24.0));
  const V cosHigh =
      Isa::MulAdd(pair(-1.0 / 87178291200.0, 1.0 / 20922789888000.0), z2, pair(-1.0 / 3628800.0, 1.0 / 479001600.0));
  const V cosSeries = Isa::MulAdd(cosHigh, z4, cosLow);
  const V c = Isa::MulAdd(z, cosSeries, Isa::Set(1.0));
  // Quarter turn q: sin(r), cos(r), -sin(r), -cos(r) for q mod 4 = 0..3.
  return Isa::ByQuarterTurn(quarters, s, c);
}

// The plain loop's sample, for the lanes the fast path leaves out: the
// rounded product clipped to [bottom, top], 0 where it is no number.
template <class Isa>
double PlainSineSample(double phase, double level, double bottom, double top) {
  const double rounded = std::nearbyint(PortableSine(phase) * level);
  if (rounded >= top) return top;
  if (rounded <= bottom) return bottom;
  if (rounded != rounded) return 0.0;
  return rounded;
}

// Integer samples of any width up to 32 bits (`T` is int16_t or int32_t,
// and Isa::StoreRounded stores either). The guard holds for any sine
// within 1e-15 or so of the true one; the evaluator is a parameter so that
// the tests can put it to work with a sine deliberately off by an ulp.
template <class Isa, class T, typename Isa::V (*SineOf)(typename Isa::V)>
void SineSamples(T* block, std::int32_t n, double omega, double start, double rate, double level, double bottom,
                 double top) {
  using V = typename Isa::V;
  constexpr int lanes = Isa::kLanes;
  const V w = Isa::Set(omega), t0 = Isa::Set(start), r = Isa::Set(rate), l = Isa::Set(level);
  const V limit = Isa::Set(kFastPhaseLimit), half = Isa::Set(0.5);
  const V guard = Isa::Set((level < 0 ? -level : level) * kBoundaryGuard);
  const V high = Isa::Set(top), low = Isa::Set(bottom);
  const V step = Isa::Set(lanes);
  V index = Isa::FirstIndices();
  for (std::int32_t i = 0; i < n; i += lanes, index = Isa::Add(index, step)) {
    const V phase = Phases<Isa>(index, w, t0, r);
    const V v = Isa::Mul(SineOf(phase), l);
    // Distance to the nearest half-integer, the only places where rounding
    // can go either way.
    const V fromBoundary = Isa::Abs(Isa::Sub(Isa::Sub(v, Isa::Floor(v)), half));
    const unsigned fast = Isa::Less(Isa::Abs(phase), limit) & Isa::Greater(fromBoundary, guard);
    const V clipped = Isa::Min(Isa::Max(v, low), high);
    const int count = n - i < lanes ? n - i : lanes;
    Isa::StoreRounded(block + i, clipped, count);
    if (fast != Isa::kAllLanes) {
      alignas(64) double phases[lanes];
      Isa::Store(phases, phase);
      for (int k = 0; k < count; ++k)
        if (!((fast >> k) & 1u)) block[i + k] = static_cast<T>(PlainSineSample<Isa>(phases[k], level, bottom, top));
    }
  }
}

template <class Isa, typename Isa::V (*SineOf)(typename Isa::V) = &FastSine<Isa>>
void Sine(std::int16_t* block, std::int32_t n, double omega, double start, double rate, double level) {
  SineSamples<Isa, std::int16_t, SineOf>(block, n, omega, start, rate, level, -32768.0, 32767.0);
}

template <class Isa, typename Isa::V (*SineOf)(typename Isa::V) = &FastSine<Isa>>
void SineWide(std::int32_t* block, std::int32_t n, double omega, double start, double rate, double level,
              double bottom, double top) {
  SineSamples<Isa, std::int32_t, SineOf>(block, n, omega, start, rate, level, bottom, top);
}

// The plain loop's float sample: the product clipped to +/-1 and rounded
// to the nearest float, 0 where it is no number.
template <class Isa>
float PlainFloatSample(double phase, double level) {
  const double v = PortableSine(phase) * level;
  if (v >= 1.0) return 1.0f;
  if (v <= -1.0) return -1.0f;
  if (v != v) return 0.0f;
  return static_cast<float>(v);
}

// Float samples. Clipping and rounding to a float are both monotonic, so
// where the fast product less the guard and plus it give the same float,
// every value between them does, the plain loop's included; elsewhere the
// sample is computed the plain way. Near zero, where floats lie closer
// together than the guard, that is the plain way (a sine within 2^-16 of
// zero: about one sample in 10^5). So is a product of exactly zero, whose
// sign a float keeps: the fast sine's range reduction turns a phase of -0
// (a falling sine's first sample) into +0.
template <class Isa, typename Isa::V (*SineOf)(typename Isa::V) = &FastSine<Isa>>
void SineFloat(float* block, std::int32_t n, double omega, double start, double rate, double level) {
  using V = typename Isa::V;
  constexpr int lanes = Isa::kLanes;
  const V w = Isa::Set(omega), t0 = Isa::Set(start), r = Isa::Set(rate), l = Isa::Set(level);
  const V limit = Isa::Set(kFastPhaseLimit);
  const V guard = Isa::Set((level < 0 ? -level : level) * kBoundaryGuard);
  const V high = Isa::Set(1.0), low = Isa::Set(-1.0), zero = Isa::Set(0.0);
  const V step = Isa::Set(lanes);
  V index = Isa::FirstIndices();
  for (std::int32_t i = 0; i < n; i += lanes, index = Isa::Add(index, step)) {
    const V phase = Phases<Isa>(index, w, t0, r);
    const V v = Isa::Mul(SineOf(phase), l);
    const V below = Isa::RoundToFloat(Isa::Min(Isa::Max(Isa::Sub(v, guard), low), high));
    const V above = Isa::RoundToFloat(Isa::Min(Isa::Max(Isa::Add(v, guard), low), high));
    const unsigned fast = Isa::Less(Isa::Abs(phase), limit) & Isa::Equal(below, above) &
                          ~Isa::Equal(v, zero) & Isa::kAllLanes;
    const int count = n - i < lanes ? n - i : lanes;
    Isa::StoreFloat(block + i, Isa::Min(Isa::Max(v, low), high), count);
    if (fast != Isa::kAllLanes) {
      alignas(64) double phases[lanes];
      Isa::Store(phases, phase);
      for (int k = 0; k < count; ++k)
        if (!((fast >> k) & 1u)) block[i + k] = PlainFloatSample<Isa>(phases[k], level);
    }
  }
}

template <class Isa, class T>
void Meander(T* block, std::int32_t n, double omega, double start, double rate, T high, T low) {
  using V = typename Isa::V;
  constexpr int lanes = Isa::kLanes;
  const V w = Isa::Set(omega), t0 = Isa::Set(start), r = Isa::Set(rate);
  const V inversePi = Isa::Set(0.31830988618379067154), one = Isa::Set(1.0), half = Isa::Set(0.5);
  const V margin = Isa::Set(1e-15);
  const V step = Isa::Set(lanes);
  V index = Isa::FirstIndices();
  for (std::int32_t i = 0; i < n; i += lanes, index = Isa::Add(index, step)) {
    // The sign of sin(phase) is the parity of floor(phase / pi), read off a
    // cheap quotient wherever the phase is clearly away from a multiple of
    // pi (the quotient's error is below 2e-16 of it, checked against
    // 1e-15); lanes near a zero crossing, or with no finite phase, take the
    // sign of the plain loop's sine.
    const V phase = Phases<Isa>(index, w, t0, r);
    const V turns = Isa::Mul(phase, inversePi);
    const V whole = Isa::Floor(turns);
    const V fraction = Isa::Sub(turns, whole);
    const V distance = Isa::Min(fraction, Isa::Sub(one, fraction));
    const unsigned certain = Isa::Greater(distance, Isa::Mul(Isa::Abs(turns), margin));
    const V halves = Isa::Mul(whole, half);
    const unsigned even = Isa::Equal(halves, Isa::Floor(halves));
    const int count = n - i < lanes ? n - i : lanes;
    alignas(64) double phases[lanes];
    if (certain != Isa::kAllLanes) Isa::Store(phases, phase);
    for (int k = 0; k < count; ++k) {
      const bool positive = (certain >> k) & 1u ? ((even >> k) & 1u) != 0 : PortableSine(phases[k]) >= 0.0;
      block[i + k] = positive ? high : low;
    }
  }
}

}  // namespace guarded
