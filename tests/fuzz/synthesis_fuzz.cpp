// Arbitrary kind, frequency, level, count and clock into GenerateSignal, and
// arbitrary counts into InterleaveChannels. Checks that neither reads or
// writes outside its block, and holds every sample of a finite clock to
// the rule of support/SampleRule.h with the synthesis's own sine, exactly, on
// whichever path this processor takes.
//
//   ./build/fuzz/tests/fuzz/synthesis_fuzz -max_total_time=600 corpus/
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "signal/GenerateChannel.h"
#include "signal/GenerateSignal.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "support/SampleRule.h"

namespace {

// Largest channel block the two 16-bit checks use. Counts there cover both channels, so they reach
// 2 * 8192 = 16384.
constexpr int kMaxFrames = 8192;
// Samples kept on each side of a block, so that a stray write within 64 samples of it lands in
// memory the checks can inspect.
constexpr int kGuard = 64;
// Not zero, so that a sample written as silence is told apart from one never written.
constexpr std::int16_t kSentinel = 0x5a5a;

// Aborting is what makes libFuzzer report the input and save it. The index may be negative, for a
// guard sample before the block.
[[noreturn]] void Fail(const char* what, long long index) {
  std::fprintf(stderr, "synthesis_fuzz: %s at %lld\n", what, index);
  std::abort();
}

// Draws one call of GenerateSignal, then checks from the outside in: the guards for any input,
// then what an unknown kind or silence must leave behind, and last the clock and samples of a
// sounding kind.
void CheckGenerate(FuzzedDataProvider& in) {
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  // 240 of the 256 picks fall evenly on kinds 0 to 2, so 100 gives 100 % 3 = 1. The other 16 draw
  // any 32-bit kind, which keeps unknown kinds in play without letting them crowd out the
  // synthesis.
  const std::int32_t kind = pick < 240 ? pick % 3 : in.ConsumeIntegral<std::int32_t>();
  const bool wild = in.ConsumeBool();
  // Either any 32-bit value, for overflow at the extremes, or a narrower range reaching a little
  // below zero.
  const std::int32_t frequency =
      wild ? in.ConsumeIntegral<std::int32_t>() : in.ConsumeIntegralInRange<std::int32_t>(-100, 25000);
  const std::int32_t level =
      wild ? in.ConsumeIntegral<std::int32_t>() : in.ConsumeIntegralInRange<std::int32_t>(-40000, 40000);
  // Counts the samples of both channels, so it is even and at least 2.
  const std::int32_t count = 2 * in.ConsumeIntegralInRange<std::int32_t>(1, kMaxFrames);
  const double clock = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                                        : in.ConsumeFloatingPointInRange<double>(0.0, 1e7);

  // Static, so it outlives a run and still holds the last run's samples; the fill below is needed
  // every time.
  static std::array<std::int16_t, kMaxFrames + 2 * kGuard> buffer;
  buffer.fill(kSentinel);
  std::int16_t* block = buffer.data() + kGuard;
  // GenerateSignal changes the clock it is given, so it gets a copy and the starting value stays
  // for the comparisons.
  double c = clock;
  GenerateSignal(block, kind, frequency, level, count, c);
  // One channel is written, half the count: a count of 2000 fills samples 0 to 999.
  const int n = count / 2;
  for (int i = -kGuard; i < 0; ++i)
    if (block[i] != kSentinel) Fail("write before the block", i);
  // Starts at n, not at kMaxFrames, so the unused rest of the block serves as guard too: with n =
  // 1000 it covers 1000 to 8255.
  for (int i = n; i < kMaxFrames + kGuard; ++i)
    if (block[i] != kSentinel) Fail("write beyond the block", i);

  // An unknown kind must leave both the block and the clock as they were.
  if (kind != 0 && kind != 1 && kind != 2) {
    for (int i = 0; i < n; ++i)
      if (block[i] != kSentinel) Fail("unknown kind wrote a sample", i);
    // NaN does not equal itself, so a NaN clock left alone needs the second test.
    if (!(c == clock || (std::isnan(c) && std::isnan(clock)))) Fail("unknown kind moved the clock", 0);
    return;
  }
  // Silence writes zeros and sets the clock back to 0 instead of advancing it.
  if (kind == 0) {
    for (int i = 0; i < n; ++i)
      if (block[i] != 0) Fail("silence not zero", i);
    if (c != 0.0) Fail("silence kept the clock", 0);
    return;
  }
  if (!std::isfinite(clock)) return;
  // Compared exactly, so the order of operations matters: the block's length is divided first and
  // added to the clock once. Adding 1 / 44100 per sample would round differently. For 441 samples
  // the step is 0.01 s.
  const double next = n / 44100.0 + clock;
  if (c != next) Fail("clock not advanced by the block", 0);
  for (int i = 0; i < n; ++i)
    if (testsupport::MatchRule(kind, frequency, level, clock, i, block[i]) != testsupport::RuleMatch::Exact)
      Fail("sample is not the plain loop's", i);
}

// Odd counts are drawn as well; the left channel then gives one sample more than the right.
void CheckInterleave(FuzzedDataProvider& in) {
  const std::int32_t count = in.ConsumeIntegralInRange<std::int32_t>(1, 2 * kMaxFrames);
  static std::array<std::int16_t, kMaxFrames> left, right;
  static std::array<std::int16_t, 2 * kMaxFrames + 2 * kGuard> dest;
  // Left holds 0 to 8191 and right -1 to -8192 (index 5 gives 5 and -6), so a swapped or shifted
  // sample cannot match by chance. The sentinel, 23130, lies outside both ranges.
  for (int k = 0; k < kMaxFrames; ++k) {
    left[k] = static_cast<std::int16_t>(k);
    right[k] = static_cast<std::int16_t>(~k);
  }
  dest.fill(kSentinel);
  std::int16_t* out = dest.data() + kGuard;
  // The sources end exactly where the caller's samples end, so a read past
  // them is caught by AddressSanitizer.
  const int leftTaken = (count + 1) / 2, rightTaken = count / 2;
  // For a count of 7, left gives 4 samples from index 8188 and right 3 from index 8189, both
  // ending at the array's end.
  InterleaveChannels(out, left.data() + kMaxFrames - leftTaken, right.data() + kMaxFrames - rightTaken,
                     count);
  for (int i = -kGuard; i < 0; ++i)
    if (out[i] != kSentinel) Fail("interleave wrote before dest", i);
  for (int i = count; i < 2 * kMaxFrames + kGuard; ++i)
    if (out[i] != kSentinel) Fail("interleave wrote beyond count", i);
  for (int i = 0; i < count; ++i) {
    // Even positions come from the left, odd from the right. A count of 3 expects left[8190],
    // right[8191], left[8191].
    const std::int16_t want = i % 2 == 0 ? left[kMaxFrames - leftTaken + i / 2]
                                         : right[kMaxFrames - rightTaken + i / 2];
    if (out[i] != want) Fail("interleave order", i);
  }
}

// Any rate and sample format the program plays: a channel block and its
// interleaving stay within their bounds, and every sample of a finite clock
// keeps the rule.
void CheckAnyFormat(FuzzedDataProvider& in) {
  constexpr SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};
  // Both ranges include their upper end, so a format added to kFormats is drawn only once the 3 is
  // raised with it.
  const StreamFormat format{kSupportedRates[in.ConsumeIntegralInRange<std::size_t>(0, 5)],
                            kFormats[in.ConsumeIntegralInRange<std::size_t>(0, 3)]};
  const std::int32_t kind = in.ConsumeIntegralInRange<std::int32_t>(0, 2);
  const bool wild = in.ConsumeBool();
  const std::int32_t frequency =
      wild ? in.ConsumeIntegral<std::int32_t>() : in.ConsumeIntegralInRange<std::int32_t>(-100, 25000);
  const std::int32_t level =
      wild ? in.ConsumeIntegral<std::int32_t>() : in.ConsumeIntegralInRange<std::int32_t>(-40000, 40000);
  const std::int32_t frames = in.ConsumeIntegralInRange<std::int32_t>(1, BlockFramesAt(format.rate));
  const double clock = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                                        : in.ConsumeFloatingPointInRange<double>(0.0, 1e7);
  // The channel blocks below are made of 32-bit words, rounded up: 6 bytes take (6 + 3) / 4 = 2
  // words.
  const std::size_t channelBytes = static_cast<std::size_t>(frames) * ChannelSampleBytes(format.sample);
  const std::size_t streamBytes = static_cast<std::size_t>(frames) * FrameBytes(format);
  // Exactly sized, so that AddressSanitizer sees any access beyond them.
  std::vector<std::uint32_t> left((channelBytes + 3) / 4), right(left.size());
  std::vector<std::byte> stream(streamBytes);
  double c = clock;
  GenerateChannel(left.data(), format, kind, frequency, level, frames, c);
  double r = clock;
  // The silent right channel has its own clock, so c shows only what the left channel did to it.
  GenerateChannel(right.data(), format, Silence, frequency, level, frames, r);
  InterleaveFrames(format, stream.data(), left.data(), right.data(), frames);
  // Zero is all zero bytes in the integer formats and in 32-bit float, so one byte test serves all
  // four.
  if (kind == Silence) {
    for (std::size_t i = 0; i < streamBytes; ++i)
      if (stream[i] != std::byte{0}) Fail("silence not zero in any format", static_cast<long long>(i));
    return;
  }
  if (!std::isfinite(clock)) return;
  // The cast keeps this from being an integer division: 480 frames at 48000 Hz must give 0.01 s,
  // not 0.
  if (c != frames / double(format.rate) + clock) Fail("clock not advanced by the block at its rate", 0);
  for (std::int32_t i = 0; i < frames; ++i)
    if (testsupport::MatchRuleIn(format, kind, frequency, level, clock, i,
                                 testsupport::ChannelSampleBits(format, left.data(), i)) !=
        testsupport::RuleMatch::Exact)
      Fail("sample is not the plain loop's at this rate and format", i);
}

}  // namespace

// The first draw picks the check and the rest of the input feeds it. Input that runs out is no
// error, as the provider then hands back default values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: CheckGenerate(in); break;
    case 1: CheckInterleave(in); break;
    default: CheckAnyFormat(in); break;
  }
  return 0;
}
