// Two samples at a time with SSE2 and SLEEF's 1-ulp vector sine, exactly
// the plain loop's samples: the guard of GuardedSynthesis.h computes the
// plain way every sample that a sine 1 ulp off could round otherwise, as
// on the AVX paths. SSE2 is every x86-64's baseline, so this object needs
// no instruction set of its own.
#include <emmintrin.h>
#include <sleef.h>

#include <cmath>

#include "signal/GuardedSynthesis.h"
#include "signal/SynthesisKernels.h"

namespace {

struct Sse2 {
  using V = __m128d;
  static constexpr int kLanes = 2;
  static constexpr unsigned kAllLanes = 0x3;

  static V Set(double x) { return _mm_set1_pd(x); }
  static V FirstIndices() { return _mm_set_pd(1.0, 0.0); }
  static V Add(V a, V b) { return _mm_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V Div(V a, V b) { return _mm_div_pd(a, b); }
  static V Abs(V a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
  static V Min(V a, V b) { return _mm_min_pd(a, b); }
  static V Max(V a, V b) { return _mm_max_pd(a, b); }
  // SSE2 has no rounding to an integer in a double: lane by lane.
  static V Floor(V a) {
    alignas(16) double d[2];
    _mm_store_pd(d, a);
    return _mm_set_pd(std::floor(d[1]), std::floor(d[0]));
  }
  // Lane bit masks; false wherever either side is no number.
  static unsigned Less(V a, V b) { return static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(a, b))); }
  static unsigned Greater(V a, V b) { return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(a, b))); }
  static unsigned Equal(V a, V b) { return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpeq_pd(a, b))); }
  static void Store(double* out, V v) { _mm_store_pd(out, v); }

  // Rounds (half to even) lanes already within the 16-bit range and stores
  // the first `count`.
  static void StoreRounded(std::int16_t* out, V v, int count) {
    alignas(16) std::int32_t rounded[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(rounded), _mm_cvtpd_epi32(v));
    for (int k = 0; k < count; ++k) out[k] = static_cast<std::int16_t>(rounded[k]);
  }
  // The same for lanes within 32 bits.
  static void StoreRounded(std::int32_t* out, V v, int count) {
    alignas(16) std::int32_t rounded[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(rounded), _mm_cvtpd_epi32(v));
    for (int k = 0; k < count; ++k) out[k] = rounded[k];
  }
  // Each lane rounded to the nearest float (ties to even), as a double.
  static V RoundToFloat(V v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
  static void StoreFloat(float* out, V v, int count) {
    alignas(16) float rounded[4];
    _mm_store_ps(rounded, _mm_cvtpd_ps(v));
    for (int k = 0; k < count; ++k) out[k] = rounded[k];
  }
};

Sse2::V SleefSine(Sse2::V phase) { return Sleef_sind2_u10sse2(phase); }

}  // namespace

const SynthesisKernels* Sse2Kernels() {
  static const SynthesisKernels kernels{"sse2",
                                        &guarded::Sine<Sse2, &SleefSine>,
                                        &guarded::Meander<Sse2, std::int16_t>,
                                        &guarded::SineWide<Sse2, &SleefSine>,
                                        &guarded::Meander<Sse2, std::int32_t>,
                                        &guarded::SineFloat<Sse2, &SleefSine>,
                                        &guarded::Meander<Sse2, float>};
  return &kernels;
}
