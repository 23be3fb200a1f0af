// Picks the synthesis kernels once, from what this build has and what the
// processor offers.
#include "signal/SynthesisKernels.h"

#if !SIGGEN_HAVE_VECTOR_KERNELS
const SynthesisKernels* Avx2Kernels() { return nullptr; }
const SynthesisKernels* Avx512Kernels() { return nullptr; }
#endif
#if !SIGGEN_HAVE_VECTOR_KERNELS || !SIGGEN_HAVE_SLEEF
const SynthesisKernels* Sse2Kernels() { return nullptr; }
#endif

CpuFeatures DetectedCpuFeatures() {
  CpuFeatures features;
#if SIGGEN_HAVE_VECTOR_KERNELS
  __builtin_cpu_init();
  features.avx2 = __builtin_cpu_supports("avx2");
  features.fma = __builtin_cpu_supports("fma");
  features.avx512f = __builtin_cpu_supports("avx512f");
#endif
  return features;
}

// Each object runs only where the processor has every instruction set it
// is compiled for (src/signal/CMakeLists.txt): the AVX-512 object uses AVX2
// and FMA instructions besides AVX-512F.
const SynthesisKernels& KernelsFor(const CpuFeatures& cpu) {
  if (cpu.avx512f && cpu.avx2 && cpu.fma)
    if (const SynthesisKernels* k = Avx512Kernels()) return *k;
  if (cpu.avx2 && cpu.fma)
    if (const SynthesisKernels* k = Avx2Kernels()) return *k;
  if (const SynthesisKernels* sse2 = Sse2Kernels()) return *sse2;  // every x86-64 has SSE2
  return ScalarKernels();
}

const SynthesisKernels& BestKernels() { return KernelsFor(DetectedCpuFeatures()); }
