#include "signal/GenerateSignal.h"

#include <algorithm>

#include "signal/SampleRounding.h"
#include "signal/SignalKind.h"
#include "signal/SynthesisKernels.h"

namespace {

constexpr double kSampleRate = 44100.0;
// 2*pi to 20 digits, in extended precision where the platform has it
// (x86-64 long double): omega = f * 2*pi is formed there and rounded to a
// double once, which decides individual samples once the clock is large.
constexpr long double kTwoPi = 6.283185307179586477L;

}  // namespace

void GenerateSignalWith(const SynthesisKernels& kernels, std::int16_t* block, std::int32_t kind,
                        std::int32_t frequency, std::int32_t level, std::int32_t count,
                        double& clock) {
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
    kernels.sine(block, n, omega, start, static_cast<double>(level));
  } else {
    // The meander is the sign of the sine of the same frequency and clock;
    // a sine of exactly zero counts as positive.
    kernels.meander(block, n, omega, start, SaturateLevel(level), SaturateLevel(-std::int64_t{level}));
  }
  clock = n / kSampleRate + start;
}

void GenerateSignal(std::int16_t* block, std::int32_t kind, std::int32_t frequency,
                    std::int32_t level, std::int32_t count, double& clock) {
  static const SynthesisKernels& kernels = BestKernels();
  GenerateSignalWith(kernels, block, kind, frequency, level, count, clock);
}
