// Eight samples at a time with AVX-512F, exactly the plain loop's (see
// GuardedSynthesis.h). Built with AVX-512F enabled; only called where the
// processor has it.
// GCC 12's AVX-512 header starts results from a deliberately undefined
// register, which its own uninitialised-use check then flags (GCC bug
// 105593, fixed in 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "signal/GuardedSynthesis.h"
#include "signal/SynthesisKernels.h"

namespace {

struct Avx512 {
  using V = __m512d;
  static constexpr int kLanes = 8;
  static constexpr unsigned kAllLanes = 0xff;

  static V Set(double x) { return _mm512_set1_pd(x); }
  static V FirstIndices() { return _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0); }
  static V Add(V a, V b) { return _mm512_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm512_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V Div(V a, V b) { return _mm512_div_pd(a, b); }
  static V MulAdd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
  static V Neg(V a) { return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a), SignBit())); }
  static V Abs(V a) { return _mm512_abs_pd(a); }
  static V Min(V a, V b) { return _mm512_min_pd(a, b); }
  static V Max(V a, V b) { return _mm512_max_pd(a, b); }
  static V Floor(V a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
  static V RoundToNearest(V a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
  // Lane bit masks; false wherever either side is no number.
  static unsigned Less(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static unsigned Greater(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static unsigned Equal(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }

  // sin, cos, -sin or -cos by the quarter-turn count's last two bits (see
  // the AVX2 file: the count sits in the low bits of count + 1.5 * 2^52).
  static V ByQuarterTurn(V quarters, V sine, V cosine) {
    const __m512i bits = _mm512_castpd_si512(_mm512_add_pd(quarters, _mm512_set1_pd(6755399441055744.0)));
    const __mmask8 odd = _mm512_test_epi64_mask(bits, _mm512_set1_epi64(1));
    const __m512i sign = _mm512_slli_epi64(_mm512_and_si512(bits, _mm512_set1_epi64(2)), 62);
    const V picked = _mm512_mask_blend_pd(odd, sine, cosine);
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(picked), sign));
  }

  static void Store(double* out, V v) { _mm512_store_pd(out, v); }

  // Rounds (half to even) lanes already within the 16-bit range and stores
  // the first `count`.
  static void StoreRounded(std::int16_t* out, V v, int count) {
    const __m256i rounded = _mm512_cvtpd_epi32(v);
    const __m128i samples = _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extracti128_si256(rounded, 1));
    if (count == kLanes) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), samples);
    } else {
      alignas(16) std::int16_t tail[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), samples);
      for (int k = 0; k < count; ++k) out[k] = tail[k];
    }
  }
  // The same for lanes within 32 bits.
  static void StoreRounded(std::int32_t* out, V v, int count) {
    const __m256i rounded = _mm512_cvtpd_epi32(v);
    if (count == kLanes) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), rounded);
    } else {
      alignas(32) std::int32_t tail[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(tail), rounded);
      for (int k = 0; k < count; ++k) out[k] = tail[k];
    }
  }
  // Each lane rounded to the nearest float (ties to even), as a double.
  static V RoundToFloat(V v) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(v)); }
  static void StoreFloat(float* out, V v, int count) {
    const __m256 rounded = _mm512_cvtpd_ps(v);
    if (count == kLanes) {
      _mm256_storeu_ps(out, rounded);
    } else {
      alignas(32) float tail[8];
      _mm256_store_ps(tail, rounded);
      for (int k = 0; k < count; ++k) out[k] = tail[k];
    }
  }

 private:
  static __m512i SignBit() { return _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull)); }
};

}  // namespace

const SynthesisKernels* Avx512Kernels() {
  static const SynthesisKernels kernels{"avx512",
                                        &guarded::Sine<Avx512>,
                                        &guarded::Meander<Avx512, std::int16_t>,
                                        &guarded::SineWide<Avx512>,
                                        &guarded::Meander<Avx512, std::int32_t>,
                                        &guarded::SineFloat<Avx512>,
                                        &guarded::Meander<Avx512, float>};
  return &kernels;
}
