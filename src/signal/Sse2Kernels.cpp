// Two samples at a time with SSE2 and SLEEF's 1-ulp vector sine.
#include <emmintrin.h>
#include <sleef.h>

#include <algorithm>

#include "signal/SynthesisKernels.h"

namespace {

constexpr int kLanes = 2;

// Phases of samples i and i + 1: omega * (i / 44100.0 + start), each
// operation rounded as in the plain loop.
inline __m128d Phases(std::int32_t i, __m128d omega, __m128d start) {
  const __m128d index = _mm_set_pd(double(i + 1), double(i));
  return _mm_mul_pd(omega, _mm_add_pd(_mm_div_pd(index, _mm_set1_pd(44100.0)), start));
}

void Sine(std::int16_t* block, std::int32_t n, double omega, double start, double level) {
  const __m128d w = _mm_set1_pd(omega), t0 = _mm_set1_pd(start), l = _mm_set1_pd(level);
  const __m128d top = _mm_set1_pd(32767.0), bottom = _mm_set1_pd(-32768.0);
  for (std::int32_t i = 0; i < n; i += kLanes) {
    __m128d v = _mm_mul_pd(Sleef_sind2_u10sse2(Phases(i, w, t0)), l);
    v = _mm_and_pd(v, _mm_cmpord_pd(v, v));     // no number -> 0
    v = _mm_min_pd(_mm_max_pd(v, bottom), top);  // saturate
    alignas(16) std::int32_t rounded[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(rounded), _mm_cvtpd_epi32(v));  // half to even
    for (int k = 0; k < std::min(kLanes, n - i); ++k) block[i + k] = static_cast<std::int16_t>(rounded[k]);
  }
}

void Meander(std::int16_t* block, std::int32_t n, double omega, double start, std::int16_t high,
             std::int16_t low) {
  const __m128d w = _mm_set1_pd(omega), t0 = _mm_set1_pd(start), zero = _mm_setzero_pd();
  for (std::int32_t i = 0; i < n; i += kLanes) {
    const int positive = _mm_movemask_pd(_mm_cmpge_pd(Sleef_sind2_u10sse2(Phases(i, w, t0)), zero));
    for (int k = 0; k < std::min(kLanes, n - i); ++k) block[i + k] = (positive >> k) & 1 ? high : low;
  }
}

}  // namespace

const SynthesisKernels* Sse2Kernels() {
  static const SynthesisKernels kernels{"sse2", &Sine, &Meander};
  return &kernels;
}
