// Picks the synthesis kernels once, from what this build has and what the
// processor offers.
#include "signal/SynthesisKernels.h"

#if !SIGGEN_HAVE_VECTOR_KERNELS
const SynthesisKernels* Sse2Kernels() { return nullptr; }
const SynthesisKernels* Avx2Kernels() { return nullptr; }
#endif

const SynthesisKernels& BestKernels() {
#if SIGGEN_HAVE_VECTOR_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return *Avx2Kernels();
  return *Sse2Kernels();  // every x86-64 has SSE2
#else
  return ScalarKernels();
#endif
}
