// Cost of one block of both channels plus interleaving, as the playback
// worker does it, at several clock values: the sine's argument reduction
// gets dearer as the absolute clock grows. Reported per block and as a
// share of the block's playing time.
//
//   ./build/bench/synthesis_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"

namespace {

void BM_StereoBlock(benchmark::State& state) {
  const double startClock = static_cast<double>(state.range(0));
  static std::array<std::int16_t, kBlockFrames> left, right;
  static std::array<std::int16_t, kBlockSamples> out;
  double leftClock = startClock;
  double rightClock = startClock;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    GenerateSignal(left.data(), Sine, 1000, 20000, kBlockSamples, leftClock);
    GenerateSignal(right.data(), Meander, 440, 20000, kBlockSamples, rightClock);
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

}  // namespace

BENCHMARK(BM_StereoBlock)->ArgName("clock_s")->Arg(0)->Arg(1000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
