// Four samples at a time with AVX2 and SLEEF's 1-ulp vector sine. Built
// with AVX2 enabled; only called where the processor has it.
#include <immintrin.h>
#include <sleef.h>

#include <algorithm>

#include "signal/SynthesisKernels.h"

namespace {

constexpr int kLanes = 4;

// Phases of samples i .. i + 3: omega * (i / 44100.0 + start), each
// operation rounded as in the plain loop (no fused multiply-add).
inline __m256d Phases(__m256d index, __m256d omega, __m256d start) {
  return _mm256_mul_pd(omega, _mm256_add_pd(_mm256_div_pd(index, _mm256_set1_pd(44100.0)), start));
}

void Sine(std::int16_t* block, std::int32_t n, double omega, double start, double level) {
  const __m256d w = _mm256_set1_pd(omega), t0 = _mm256_set1_pd(start), l = _mm256_set1_pd(level);
  const __m256d top = _mm256_set1_pd(32767.0), bottom = _mm256_set1_pd(-32768.0);
  const __m256d step = _mm256_set1_pd(kLanes);
  __m256d index = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
  for (std::int32_t i = 0; i < n; i += kLanes, index = _mm256_add_pd(index, step)) {
    __m256d v = _mm256_mul_pd(Sleef_sind4_u10avx2(Phases(index, w, t0)), l);
    v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));     // no number -> 0
    v = _mm256_min_pd(_mm256_max_pd(v, bottom), top);           // saturate
    const __m128i rounded = _mm256_cvtpd_epi32(v);              // half to even
    const __m128i samples = _mm_packs_epi32(rounded, rounded);  // exact: already in range
    if (n - i >= kLanes) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(block + i), samples);
    } else {
      alignas(16) std::int16_t tail[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), samples);
      std::copy_n(tail, n - i, block + i);
    }
  }
}

// The meander needs only the sign of sin(phase), which is the parity of
// floor(phase / pi). That is read off a cheap quotient wherever the phase is
// clearly away from a multiple of pi (the quotient's error is below 2e-16
// of it, checked against 1e-15); the few lanes near a zero crossing, or with
// no finite phase, take the sign of SLEEF's sine as the plain loop would.
void Meander(std::int16_t* block, std::int32_t n, double omega, double start, std::int16_t high,
             std::int16_t low) {
  const __m256d w = _mm256_set1_pd(omega), t0 = _mm256_set1_pd(start), zero = _mm256_setzero_pd();
  const __m256d inversePi = _mm256_set1_pd(0.31830988618379067154), one = _mm256_set1_pd(1.0);
  const __m256d half = _mm256_set1_pd(0.5), margin = _mm256_set1_pd(1e-15);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d step = _mm256_set1_pd(kLanes);
  __m256d index = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
  for (std::int32_t i = 0; i < n; i += kLanes, index = _mm256_add_pd(index, step)) {
    const __m256d phase = Phases(index, w, t0);
    const __m256d turns = _mm256_mul_pd(phase, inversePi);
    const __m256d whole = _mm256_floor_pd(turns);
    const __m256d fraction = _mm256_sub_pd(turns, whole);
    const __m256d distance = _mm256_min_pd(fraction, _mm256_sub_pd(one, fraction));
    const __m256d bound = _mm256_mul_pd(_mm256_and_pd(turns, absMask), margin);
    const int certain = _mm256_movemask_pd(_mm256_cmp_pd(distance, bound, _CMP_GT_OQ));
    const __m256d halves = _mm256_mul_pd(whole, half);
    int positive = _mm256_movemask_pd(_mm256_cmp_pd(halves, _mm256_floor_pd(halves), _CMP_EQ_OQ));
    if (certain != 0xf) {
      const int sine = _mm256_movemask_pd(_mm256_cmp_pd(Sleef_sind4_u10avx2(phase), zero, _CMP_GE_OQ));
      positive = (positive & certain) | (sine & ~certain);
    }
    for (int k = 0; k < std::min(kLanes, n - i); ++k) block[i + k] = (positive >> k) & 1 ? high : low;
  }
}

}  // namespace

const SynthesisKernels* Avx2Kernels() {
  static const SynthesisKernels kernels{"avx2", &Sine, &Meander};
  return &kernels;
}
