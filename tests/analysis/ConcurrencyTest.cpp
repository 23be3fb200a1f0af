// Verify from several threads at once gives each the result it gives
// alone: FFTW's planner is used under the analysis' own lock.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <vector>

#include "TestStreams.h"
#include "analysis/Fftw.h"
#include "analysis/Verify.h"
#include "signal/SignalKind.h"

namespace {

using namespace analysistest;

TEST(Concurrency, ThreadsGetTheResultOfASingleCall) {
  const Stream played = ProgramStream(2 * 44100, 44100, {Sine, 997, 20000}, {Sine, 1499, 15000});
  // Each call makes plans of its own, so the threads plan at the same time.
  std::vector<Stream> captures;
  for (int i = 0; i < 4; ++i) captures.push_back(WithSilence(Scaled(played, 0.5 + 0.1 * i), 1000 + 777 * i, 0));
  const auto verify = [&](const Stream& capture) {
    return analysis::FormatJson(analysis::Verify({played, 44100, {}, {}}, {capture, 44100}));
  };
  std::vector<std::string> alone;
  for (const Stream& c : captures) alone.push_back(verify(c));
  std::vector<std::string> together(captures.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < captures.size(); ++i) threads.emplace_back([&, i] { together[i] = verify(captures[i]); });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < captures.size(); ++i) EXPECT_EQ(together[i], alone[i]) << i;
}

// Plans of many lengths made and dropped from several threads at once,
// each transform checked against one made alone: FFTW's planner shares
// its tables between plans, which an unguarded planner corrupts.
TEST(Concurrency, PlansMadeOnManyThreadsTransformAlike) {
  constexpr int kThreads = 8, kRounds = 40;
  const auto transform = [](std::size_t length) {
    analysis::AlignedArray<double> in(length);
    analysis::AlignedArray<std::complex<double>> out(length / 2 + 1);
    const analysis::RealFft fft(length, in, out, analysis::RealFft::Directions::ForwardAndInverse);
    for (std::size_t i = 0; i < length; ++i) in[i] = std::sin(0.001 * static_cast<double>(i * i % 7919));
    fft.Forward(in.data(), out.data());
    return std::abs(out[length / 7]) + std::abs(out[3]);
  };
  const auto lengthOf = [](int thread, int round) {
    return static_cast<std::size_t>(1000 + 37 * thread + 131 * round);
  };
  std::vector<std::vector<double>> alone(kThreads, std::vector<double>(kRounds));
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r) alone[t][r] = transform(lengthOf(t, r));
  std::vector<std::vector<double>> together(kThreads, std::vector<double>(kRounds));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) together[t][r] = transform(lengthOf(t, r));
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(together, alone);
}

}  // namespace
