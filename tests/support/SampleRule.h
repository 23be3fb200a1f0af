#pragma once

// The one rule every test holds synthesis to, whatever kernel made the
// samples: sample i of a block is what the rules give
//   t = i / 44100 + T, omega = f * 2*pi rounded once to a double,
//   sine: the rounded (half to even), clipped product sin(omega t) * level,
//   meander: +level or -level (clipped) by the sign of the same sine,
// where sin is the C library's, or a value 1 ulp either side of it. The
// SSE2 kernels' sine (SLEEF's) is within 1 ulp of the C library's, and a
// sample can only tell the difference where the product lands on a
// rounding boundary or the sine sits next to zero; the AVX2 and AVX-512
// kernels give the C library's own. Header-only, so the fuzzers can
// use it too.
#include <cmath>
#include <cstdint>

namespace testsupport {

inline std::int16_t Clip16(double v) {
  if (std::isnan(v)) return 0;  // a phase too large to be a number
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(v);
}

// The sample the rules give from the sine value `s` (kind 1 sine, 2 meander).
inline std::int16_t SampleFromSine(std::int32_t kind, std::int32_t level, double s) {
  if (kind == 1) return Clip16(std::nearbyint(s * level));
  const long long l = level;
  return Clip16(static_cast<double>(s >= 0.0 ? l : -l));
}

inline double RuleSine(std::int32_t frequency, double clock, std::int64_t i) {
  const double omega = static_cast<double>(static_cast<long double>(frequency) * 6.283185307179586477L);
  return std::sin(omega * (static_cast<double>(i) / 44100.0 + clock));
}

enum class RuleMatch { Exact, WithinOneUlp, Broken };

inline RuleMatch MatchRule(std::int32_t kind, std::int32_t frequency, std::int32_t level, double clock,
                           std::int64_t i, std::int16_t got) {
  const double s = RuleSine(frequency, clock, i);
  if (got == SampleFromSine(kind, level, s)) return RuleMatch::Exact;
  for (const double near : {std::nextafter(s, -2.0), std::nextafter(s, 2.0)})
    if (got == SampleFromSine(kind, level, near)) return RuleMatch::WithinOneUlp;
  return RuleMatch::Broken;
}

}  // namespace testsupport
