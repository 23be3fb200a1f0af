// The reference table's samples on this machine, by every synthesis path
// it runs: the bits a render has on Linux and Windows alike (the number was
// taken from glibc's sin before the synthesis had a sine of its own, and
// the same program built with mingw-w64 gives it under Wine).
#include <gtest/gtest.h>

#include <cstdio>

#include "signal/EmulatedLanes.h"
#include "signal/ReferenceBlocks.h"
#include "signal/SynthesisKernels.h"

namespace {

constexpr std::uint64_t kReferenceHash = 0x1de567a1c63e82ffull;

TEST(ReferenceBlocksTest, EveryPathGivesTheSamplesOfEveryMachine) {
  const CpuFeatures cpu = DetectedCpuFeatures();
  std::vector<const SynthesisKernels*> paths{&ScalarKernels(), &testsupport::EmulatedKernels3()};
  if (const SynthesisKernels* k = Sse2Kernels()) paths.push_back(k);
  if (const SynthesisKernels* k = Avx2Kernels(); k && cpu.avx2 && cpu.fma) paths.push_back(k);
  if (const SynthesisKernels* k = Avx512Kernels(); k && cpu.avx512f && cpu.avx2 && cpu.fma) paths.push_back(k);
  for (const SynthesisKernels* kernels : paths) {
    const testsupport::ReferenceHash got = testsupport::HashReferenceBlocks(*kernels);
    EXPECT_EQ(got.hash, kReferenceHash) << kernels->name << std::hex << ": hash " << got.hash;
    std::printf("%s: %llu samples, hash %016llx\n", kernels->name, static_cast<unsigned long long>(got.samples),
                static_cast<unsigned long long>(got.hash));
  }
}

}  // namespace
