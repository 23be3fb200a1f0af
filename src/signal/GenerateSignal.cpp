#include "signal/GenerateSignal.h"

#include <algorithm>
#include <cmath>

#include "signal/SignalKind.h"

namespace {

constexpr double kSampleRate = 44100.0;
// 2*pi to 20 digits, in extended precision where the platform has it
// (x86-64 long double): omega = f * 2*pi is formed there and rounded to a
// double once, which decides individual samples once the clock is large.
constexpr long double kTwoPi = 6.283185307179586477L;

constexpr double kSampleMax = 32767.0;
constexpr double kSampleMin = -32768.0;

// A rounded sample value saturated to 16 bits. Levels outside the 16-bit
// range (readable while the user types) clip rather than wrap around.
std::int16_t SaturateSample(double rounded) {
  if (rounded >= kSampleMax) return 32767;
  if (rounded <= kSampleMin) return -32768;
  if (std::isnan(rounded)) return 0;  // only from a non-finite clock
  return static_cast<std::int16_t>(rounded);
}

std::int16_t SaturateLevel(std::int64_t level) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(level, -32768, 32767));
}

}  // namespace

void GenerateSignal(std::int16_t* block, std::int32_t kind, std::int32_t frequency,
                    std::int32_t level, std::int32_t count, double& clock) {
  const std::int32_t n = count / 2;
  if (kind == Silence) {
    std::fill_n(block, std::max(n, 0), std::int16_t{0});
    clock = 0.0;
    return;
  }
  if (kind != Sine && kind != Meander) return;

  const double omega = static_cast<double>(static_cast<long double>(frequency) * kTwoPi);
  const double start = clock;
  if (kind == Sine) {
    const double amplitude = level;
    for (std::int32_t i = 0; i < n; ++i) {
      const double t = i / kSampleRate + start;
      block[i] = SaturateSample(std::nearbyint(std::sin(omega * t) * amplitude));
    }
  } else {
    // The meander is the sign of the sine of the same frequency and clock;
    // a sine of exactly zero counts as positive.
    const std::int16_t high = SaturateLevel(level);
    const std::int16_t low = SaturateLevel(-std::int64_t{level});
    for (std::int32_t i = 0; i < n; ++i) {
      const double t = i / kSampleRate + start;
      block[i] = std::sin(omega * t) >= 0.0 ? high : low;
    }
  }
  clock = n / kSampleRate + start;
}
