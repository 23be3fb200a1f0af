#pragma once

#include <cstdint>

// The inner loops of block synthesis, one set per instruction set. Every
// set computes, for i in [0, n), the phase omega * (i / rate + start) as
// one double exactly as the plain loop does; they differ in how the sine of
// it is evaluated and in how many samples they handle at once. Every set
// gives exactly the plain loop's samples (GuardedSynthesis.h): the AVX2 and
// AVX-512 sets with a sine of their own, the SSE2 set with SLEEF's 1-ulp
// vector sine, each guarded where the rounding could go either way.
struct SynthesisKernels {
  const char* name;
  // round(sin(phase) * level), saturated to 16 bits; a phase that is no
  // number gives 0.
  void (*sine)(std::int16_t* block, std::int32_t n, double omega, double start, double rate, double level);
  // high where sin(phase) >= 0, low elsewhere.
  void (*meander)(std::int16_t* block, std::int32_t n, double omega, double start, double rate,
                  std::int16_t high, std::int16_t low);
  // round(sin(phase) * level) clipped to [bottom, top], for 24- and 32-bit
  // samples (bottom and top whole, within 32 bits); no number gives 0.
  void (*sineWide)(std::int32_t* block, std::int32_t n, double omega, double start, double rate, double level,
                   double bottom, double top);
  void (*meanderWide)(std::int32_t* block, std::int32_t n, double omega, double start, double rate,
                      std::int32_t high, std::int32_t low);
  // sin(phase) * level clipped to [-1, 1] and rounded to the nearest float
  // (ties to even); no number gives 0.
  void (*sineFloat)(float* block, std::int32_t n, double omega, double start, double rate, double level);
  void (*meanderFloat)(float* block, std::int32_t n, double omega, double start, double rate, float high,
                       float low);
};

// The plain loop over PortableSine: the reference, and the path everywhere the
// vector paths are not available.
const SynthesisKernels& ScalarKernels();
// The vector paths, or nullptr where this build or this processor has none.
const SynthesisKernels* Sse2Kernels();
const SynthesisKernels* Avx2Kernels();
const SynthesisKernels* Avx512Kernels();
// The instruction sets beyond x86-64's baseline that a processor has.
struct CpuFeatures {
  bool avx2 = false;
  bool fma = false;
  bool avx512f = false;
};
CpuFeatures DetectedCpuFeatures();
// The fastest set that this build has and a processor with `cpu` runs.
const SynthesisKernels& KernelsFor(const CpuFeatures& cpu);
// The fastest set this processor runs.
const SynthesisKernels& BestKernels();

// GenerateSignal with a given set of kernels.
void GenerateSignalWith(const SynthesisKernels& kernels, std::int16_t* block, std::int32_t kind,
                        std::int32_t frequency, std::int32_t level, std::int32_t count, double& clock);
