// Cost of one block of both channels plus interleaving, as the playback
// worker does it, for each synthesis path (scalar std::sin, SSE2 with
// SLEEF, AVX2 and AVX-512 with FMA) at several clock values: with std::sin
// the argument reduction gets dearer as the absolute clock grows. Reported per block and as a
// share of the block's playing time (185.76 ms).
//
//   ./build/test/bench/synthesis_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "signal/BlockFormat.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"
#include "signal/SynthesisKernels.h"

namespace {

// Left a 1000 Hz sine; right a 440 Hz meander, or (rightKind Sine) a second
// sine, the dearest case.
void StereoBlock(benchmark::State& state, const SynthesisKernels* kernels, std::int32_t rightKind) {
  const double startClock = static_cast<double>(state.range(0));
  static std::array<std::int16_t, kBlockFrames> left, right;
  static std::array<std::int16_t, kBlockSamples> out;
  double leftClock = startClock;
  double rightClock = startClock;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    GenerateSignalWith(*kernels, left.data(), Sine, 1000, 20000, kBlockSamples, leftClock);
    GenerateSignalWith(*kernels, right.data(), rightKind, 440, 20000, kBlockSamples, rightClock);
    InterleaveChannels(out.data(), left.data(), right.data(), kBlockSamples);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    // Stay near the requested clock rather than drifting over the run.
    if (leftClock > startClock + 60.0) leftClock = rightClock = startClock;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
  const double secondsPerBlock = elapsed.count() / static_cast<double>(state.iterations());
  state.counters["share_of_block_pct"] = 100.0 * secondsPerBlock / kBlockSeconds;
  state.SetItemsProcessed(state.iterations() * kBlockFrames);
}

void Register(const SynthesisKernels* kernels) {
  if (kernels == nullptr) return;
  for (const auto& [name, rightKind] : {std::pair{"SineMeander", Meander}, std::pair{"TwoSines", Sine}}) {
    benchmark::RegisterBenchmark((std::string(name) + "/" + kernels->name).c_str(), StereoBlock, kernels,
                                 std::int32_t{rightKind})
        ->ArgName("clock_s")
        ->Arg(0)->Arg(1000)->Arg(100000)->Arg(1000000)->Arg(10000000)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register(&ScalarKernels());
  Register(Sse2Kernels());
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) Register(Avx2Kernels());
  if (__builtin_cpu_supports("avx512f")) Register(Avx512Kernels());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
