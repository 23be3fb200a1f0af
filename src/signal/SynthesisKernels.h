#pragma once

#include <cstdint>

// The inner loops of block synthesis, one set per instruction set. Every
// set computes, for i in [0, n), the phase omega * (i / 44100.0 + start) as
// one double exactly as the plain loop does; they differ in how the sine of
// it is evaluated and in how many samples they handle at once. The AVX2 and
// AVX-512 sets give exactly the plain loop's samples (GuardedSynthesis.h);
// the SSE2 set takes SLEEF's vector sine, within 1 ulp of the C library's,
// so a sample may differ where the product lands on a rounding boundary.
struct SynthesisKernels {
  const char* name;
  // round(sin(phase) * level), saturated to 16 bits; a phase that is no
  // number gives 0.
  void (*sine)(std::int16_t* block, std::int32_t n, double omega, double start, double level);
  // high where sin(phase) >= 0, low elsewhere.
  void (*meander)(std::int16_t* block, std::int32_t n, double omega, double start, std::int16_t high,
                  std::int16_t low);
};

// The plain loop over std::sin: the reference, and the path everywhere the
// vector paths are not available.
const SynthesisKernels& ScalarKernels();
// The vector paths, or nullptr where this build or this processor has none.
const SynthesisKernels* Sse2Kernels();
const SynthesisKernels* Avx2Kernels();
const SynthesisKernels* Avx512Kernels();
// The fastest set this processor runs, chosen once.
const SynthesisKernels& BestKernels();

// GenerateSignal with a given set of kernels.
void GenerateSignalWith(const SynthesisKernels& kernels, std::int16_t* block, std::int32_t kind,
                        std::int32_t frequency, std::int32_t level, std::int32_t count, double& clock);
