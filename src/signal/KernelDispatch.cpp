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

const SynthesisKernels& BestKernels() {
#if SIGGEN_HAVE_VECTOR_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return *Avx512Kernels();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return *Avx2Kernels();
#endif
  if (const SynthesisKernels* sse2 = Sse2Kernels()) return *sse2;  // every x86-64 has SSE2
  return ScalarKernels();
}
