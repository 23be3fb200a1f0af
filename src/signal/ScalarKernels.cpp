#include <cmath>

#include "signal/SampleRounding.h"
#include "signal/SynthesisKernels.h"

namespace {

constexpr double kSampleRate = 44100.0;

void Sine(std::int16_t* block, std::int32_t n, double omega, double start, double level) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double t = i / kSampleRate + start;
    block[i] = SaturateSample(std::nearbyint(std::sin(omega * t) * level));
  }
}

void Meander(std::int16_t* block, std::int32_t n, double omega, double start, std::int16_t high,
             std::int16_t low) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double t = i / kSampleRate + start;
    block[i] = std::sin(omega * t) >= 0.0 ? high : low;
  }
}

}  // namespace

const SynthesisKernels& ScalarKernels() {
  static const SynthesisKernels kernels{"scalar", &Sine, &Meander};
  return kernels;
}
