#pragma once

// The lane operations GuardedSynthesis.h is written over, done one lane at
// a time with plain C++ arithmetic. Each operation is correctly rounded
// IEEE arithmetic in both (add, multiply, divide, fused multiply-add,
// floor, round to nearest even), so a lane here computes bit for bit what
// a lane of the AVX2 or AVX-512 kernels computes: eight of them stand for
// AVX-512's eight lanes on a processor without it, and they let the tests
// look at the fast sine's values directly.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "signal/GuardedSynthesis.h"
#include "signal/SynthesisKernels.h"

namespace testsupport {

template <int N>
struct EmulatedLanes {
  using V = std::array<double, N>;
  static constexpr int kLanes = N;
  static constexpr unsigned kAllLanes = (1u << N) - 1;

  template <class F>
  static V Each(F f) {
    V out{};
    for (int k = 0; k < N; ++k) out[k] = f(k);
    return out;
  }
  static V Set(double x) { return Each([&](int) { return x; }); }
  static V FirstIndices() { return Each([](int k) { return double(k); }); }
  static V Add(V a, V b) { return Each([&](int k) { return a[k] + b[k]; }); }
  static V Sub(V a, V b) { return Each([&](int k) { return a[k] - b[k]; }); }
  static V Mul(V a, V b) { return Each([&](int k) { return a[k] * b[k]; }); }
  static V Div(V a, V b) { return Each([&](int k) { return a[k] / b[k]; }); }
  static V MulAdd(V a, V b, V c) { return Each([&](int k) { return std::fma(a[k], b[k], c[k]); }); }
  static V Neg(V a) { return Each([&](int k) { return -a[k]; }); }
  static V Abs(V a) { return Each([&](int k) { return std::fabs(a[k]); }); }
  // As the instructions do: the second operand where either is no number.
  static V Min(V a, V b) { return Each([&](int k) { return a[k] < b[k] ? a[k] : b[k]; }); }
  static V Max(V a, V b) { return Each([&](int k) { return a[k] > b[k] ? a[k] : b[k]; }); }
  static V Floor(V a) { return Each([&](int k) { return std::floor(a[k]); }); }
  static V RoundToNearest(V a) { return Each([&](int k) { return std::nearbyint(a[k]); }); }
  template <class F>
  static unsigned Bits(F f) {
    unsigned bits = 0;
    for (int k = 0; k < N; ++k) bits |= f(k) ? 1u << k : 0u;
    return bits;
  }
  static unsigned Less(V a, V b) { return Bits([&](int k) { return a[k] < b[k]; }); }
  static unsigned Greater(V a, V b) { return Bits([&](int k) { return a[k] > b[k]; }); }
  static unsigned Equal(V a, V b) { return Bits([&](int k) { return a[k] == b[k]; }); }
  static V ByQuarterTurn(V quarters, V sine, V cosine) {
    return Each([&](int k) {
      const auto q = static_cast<std::int64_t>(quarters[k]);
      const double picked = (q & 1) ? cosine[k] : sine[k];
      return (q & 2) ? -picked : picked;
    });
  }
  static void Store(double* out, V v) { std::memcpy(out, v.data(), sizeof v); }
  static void StoreRounded(std::int16_t* out, V v, int count) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<std::int16_t>(std::nearbyint(v[k]));
  }
  static void StoreRounded(std::int32_t* out, V v, int count) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<std::int32_t>(std::nearbyint(v[k]));
  }
  static V RoundToFloat(V v) { return Each([&](int k) { return double(static_cast<float>(v[k])); }); }
  static void StoreFloat(float* out, V v, int count) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<float>(v[k]);
  }
};

// A kernel set over any lane type, as each instruction set's file builds
// its own.
template <class Isa, typename Isa::V (*SineOf)(typename Isa::V) = &guarded::FastSine<Isa>>
SynthesisKernels GuardedKernels(const char* name) {
  return {name,
          &guarded::Sine<Isa, SineOf>,
          &guarded::Meander<Isa, std::int16_t>,
          &guarded::SineWide<Isa, SineOf>,
          &guarded::Meander<Isa, std::int32_t>,
          &guarded::SineFloat<Isa, SineOf>,
          &guarded::Meander<Isa, float>};
}

// The fast sine of one phase, as every lane of the vector kernels has it.
inline double FastSineOf(double phase) {
  using Lane = EmulatedLanes<1>;
  return guarded::FastSine<Lane>(Lane::Set(phase))[0];
}

// Whole kernels on emulated lanes: eight as AVX-512 has, three for a width
// no block size divides.
inline const SynthesisKernels& EmulatedKernels8() {
  static const SynthesisKernels kernels = GuardedKernels<EmulatedLanes<8>>("emulated8");
  return kernels;
}
inline const SynthesisKernels& EmulatedKernels3() {
  static const SynthesisKernels kernels = GuardedKernels<EmulatedLanes<3>>("emulated3");
  return kernels;
}

}  // namespace testsupport
