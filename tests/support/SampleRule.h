#pragma once

// The one rule every test holds synthesis to, whatever kernel made the
// samples: sample i of a block is what the rules give
//   t = i / 44100 + T, omega = f * 2*pi as AngularFrequency forms it,
//   sine: the rounded (half to even), clipped product sin(omega t) * level,
//   meander: +level or -level (clipped) by the sign of the same sine,
// where sin is the synthesis's own (PortableSine, the same bits on every
// machine), or a value 1 ulp either side of it, the difference a sample
// tells wherever a kernel's guard misses a rounding boundary; every
// kernel gives PortableSine's own samples. Header-only, so the fuzzers can
// use it too.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "signal/AngularFrequency.h"
#include "signal/PortableSine.h"
#include "signal/StreamFormat.h"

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

inline double RuleSine(std::int32_t frequency, double clock, std::int64_t i, double rate = 44100.0) {
  const double omega = AngularFrequency(frequency);
  return PortableSine(omega * (static_cast<double>(i) / rate + clock));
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

// At any rate and sample format the rule is the same with t = i / rate + T
// and the level scaled to the format (by 2^8, 2^16 or 2^-15), the product
// rounded to the format's nearest value and clipped to its full scale. A
// channel sample as GenerateChannel stores it, as its bits: the int16_t,
// int32_t or float widened to 32 bits.
inline std::uint32_t RuleSampleBits(const StreamFormat& format, std::int32_t kind, std::int32_t level, double s) {
  const double signedLevel = kind == 1 ? s * level : (s >= 0.0 ? double(level) : -double(level));
  auto clip = [](double v, double bottom, double top) {
    if (std::isnan(v)) return 0.0;
    return v >= top ? top : v <= bottom ? bottom : v;
  };
  const auto whole = [&](double v) { return kind == 1 ? std::nearbyint(v) : v; };
  switch (format.sample) {
    case SampleFormat::S16:
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(clip(whole(signedLevel), -32768.0, 32767.0)));
    case SampleFormat::S24:
      return static_cast<std::uint32_t>(
          static_cast<std::int32_t>(clip(whole(signedLevel * 256.0), -8388608.0, 8388607.0)));
    case SampleFormat::S32:
      return static_cast<std::uint32_t>(
          static_cast<std::int32_t>(clip(whole(signedLevel * 65536.0), -2147483648.0, 2147483647.0)));
    case SampleFormat::F32: {
      const float f = static_cast<float>(clip(signedLevel / 32768.0, -1.0, 1.0));
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return bits;
    }
  }
  return 0;
}

// Sample i of a channel block in `format`, as its bits (see RuleSampleBits).
inline std::uint32_t ChannelSampleBits(const StreamFormat& format, const void* block, std::int64_t i) {
  if (format.sample == SampleFormat::S16)
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<const std::int16_t*>(block)[i]));
  std::uint32_t bits;
  std::memcpy(&bits, static_cast<const std::byte*>(block) + 4 * i, sizeof bits);
  return bits;
}

inline RuleMatch MatchRuleIn(const StreamFormat& format, std::int32_t kind, std::int32_t frequency,
                             std::int32_t level, double clock, std::int64_t i, std::uint32_t got) {
  const double s = RuleSine(frequency, clock, i, format.rate);
  if (got == RuleSampleBits(format, kind, level, s)) return RuleMatch::Exact;
  for (const double near : {std::nextafter(s, -2.0), std::nextafter(s, 2.0)})
    if (got == RuleSampleBits(format, kind, level, near)) return RuleMatch::WithinOneUlp;
  return RuleMatch::Broken;
}

}  // namespace testsupport
