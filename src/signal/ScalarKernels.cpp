/*
 * Fills blocks one sample at a time from PortableSine, either as a scaled sine or as a two-level
 * wave that follows the sine's sign. The loops keep no state between calls: the caller passes the
 * starting time.
 */
#include <cmath>

#include "signal/PortableSine.h"
#include "signal/SampleRounding.h"
#include "signal/SynthesisKernels.h"

namespace {

void Sine(std::int16_t* block, std::int32_t n, double omega, double start, double rate, double level) {
  for (std::int32_t i = 0; i < n; ++i) {
    // Time comes from the index rather than a running sum, so rounding errors do not build up; at
    // rate 44100, i = 11025 adds 0.25 s.
    const double t = i / rate + start;
    // Rounding comes before saturation, whose cast alone would truncate 2.7 to 2.
    block[i] = SaturateSample(std::nearbyint(PortableSine(omega * t) * level));
  }
}

void SineWide(std::int32_t* block, std::int32_t n, double omega, double start, double rate, double level,
              double bottom, double top) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double t = i / rate + start;
    block[i] = SaturateWideSample(std::nearbyint(PortableSine(omega * t) * level), bottom, top);
  }
}

void SineFloat(float* block, std::int32_t n, double omega, double start, double rate, double level) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double t = i / rate + start;
    block[i] = SaturateFloatSample(PortableSine(omega * t) * level);
  }
}

template <class T>
void Meander(T* block, std::int32_t n, double omega, double start, double rate, T high, T low) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double t = i / rate + start;
    // A sine that is no number fails the comparison and gives low.
    block[i] = PortableSine(omega * t) >= 0.0 ? high : low;
  }
}

}  // namespace

const SynthesisKernels& ScalarKernels() {
  static const SynthesisKernels kernels{"scalar",           &Sine, &Meander<std::int16_t>, &SineWide,
                                        &Meander<std::int32_t>, &SineFloat, &Meander<float>};
  return kernels;
}
