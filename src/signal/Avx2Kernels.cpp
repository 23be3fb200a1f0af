// Four samples at a time with AVX2 and FMA, exactly the plain loop's (see
// GuardedSynthesis.h). Built with AVX2 and FMA enabled; only called where
// the processor has both.
#include <immintrin.h>

#include "signal/GuardedSynthesis.h"
#include "signal/SynthesisKernels.h"

namespace {

struct Avx2 {
  using V = __m256d;
  static constexpr int kLanes = 4;
  static constexpr unsigned kAllLanes = 0xf;

  static V Set(double x) { return _mm256_set1_pd(x); }
  static V FirstIndices() { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
  static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V Div(V a, V b) { return _mm256_div_pd(a, b); }
  static V MulAdd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
  static V Neg(V a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
  static V Abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  static V Min(V a, V b) { return _mm256_min_pd(a, b); }
  static V Max(V a, V b) { return _mm256_max_pd(a, b); }
  static V Floor(V a) { return _mm256_floor_pd(a); }
  static V RoundToNearest(V a) { return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
  // Lane bit masks; false wherever either side is no number.
  static unsigned Less(V a, V b) { return unsigned(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LT_OQ))); }
  static unsigned Greater(V a, V b) { return unsigned(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ))); }
  static unsigned Equal(V a, V b) { return unsigned(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ))); }

  // sin, cos, -sin or -cos by the quarter-turn count's last two bits. The
  // count is whole and below 2^51, so adding 1.5 * 2^52 leaves it, in two's
  // complement, in the low bits of the sum.
  static V ByQuarterTurn(V quarters, V sine, V cosine) {
    const __m256i bits = _mm256_castpd_si256(_mm256_add_pd(quarters, _mm256_set1_pd(6755399441055744.0)));
    const __m256i odd = _mm256_cmpeq_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1));
    const __m256i sign = _mm256_slli_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(2)), 62);
    const V picked = _mm256_blendv_pd(sine, cosine, _mm256_castsi256_pd(odd));
    return _mm256_xor_pd(picked, _mm256_castsi256_pd(sign));
  }

  static void Store(double* out, V v) { _mm256_store_pd(out, v); }

  // Rounds (half to even) lanes already within the 16-bit range and stores
  // the first `count`.
  static void StoreRounded(std::int16_t* out, V v, int count) {
    const __m128i rounded = _mm256_cvtpd_epi32(v);
    const __m128i samples = _mm_packs_epi32(rounded, rounded);
    if (count == kLanes) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), samples);
    } else {
      alignas(16) std::int16_t tail[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), samples);
      for (int k = 0; k < count; ++k) out[k] = tail[k];
    }
  }
  // The same for lanes within 32 bits.
  static void StoreRounded(std::int32_t* out, V v, int count) {
    const __m128i rounded = _mm256_cvtpd_epi32(v);
    if (count == kLanes) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rounded);
    } else {
      alignas(16) std::int32_t tail[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), rounded);
      for (int k = 0; k < count; ++k) out[k] = tail[k];
    }
  }
  // Each lane rounded to the nearest float (ties to even), as a double.
  static V RoundToFloat(V v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
  static void StoreFloat(float* out, V v, int count) {
    const __m128 rounded = _mm256_cvtpd_ps(v);
    if (count == kLanes) {
      _mm_storeu_ps(out, rounded);
    } else {
      alignas(16) float tail[4];
      _mm_store_ps(tail, rounded);
      for (int k = 0; k < count; ++k) out[k] = tail[k];
    }
  }
};

}  // namespace

const SynthesisKernels* Avx2Kernels() {
  static const SynthesisKernels kernels{"avx2",
                                        &guarded::Sine<Avx2>,
                                        &guarded::Meander<Avx2, std::int16_t>,
                                        &guarded::SineWide<Avx2>,
                                        &guarded::Meander<Avx2, std::int32_t>,
                                        &guarded::SineFloat<Avx2>,
                                        &guarded::Meander<Avx2, float>};
  return &kernels;
}
