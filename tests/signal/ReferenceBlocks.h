#pragma once

// A table of blocks at every rate and sample format, from the phases an
// hour of 20 kHz reaches to clocks of years, and one number that their
// samples' bits hash to: what every machine and every synthesis path must
// give, so that a render is the same file everywhere. Header-only, so
// that a program built for another system can run it as it stands.
#include <cstdint>
#include <cstring>
#include <vector>

#include "signal/GenerateChannel.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "signal/SynthesisKernels.h"
#include "support/SampleRule.h"

namespace testsupport {

struct ReferenceHash {
  std::uint64_t hash, samples;
};

// FNV-1a over each sample's bits (as ChannelSampleBits widens them, so the
// byte order of the machine does not matter) and each block's next clock.
inline ReferenceHash HashReferenceBlocks(const SynthesisKernels& kernels) {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t hash = 1469598103934665603ull, samples = 0;
  const auto mix = [&](std::uint64_t v) {
    for (int byte = 0; byte < 8; ++byte) hash = (hash ^ ((v >> (8 * byte)) & 0xffu)) * kPrime;
  };
  constexpr SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};
  const struct {
    std::int32_t kind, frequency, level;
    double clock;
    int blocks;
  } kCases[] = {{Sine, 20000, 32767, 3599.0, 6},      {Sine, 997, 20000, 0.0, 3},
                {Meander, 15000, 32767, 1e6, 3},       {Sine, 1000, 1, 1e7, 2},
                {Sine, 19997, 32767, 123456.789, 2},   {Meander, 22050, 20000, 100.0, 2},
                {Sine, 440, -32768, 3599.9, 2},        {Sine, 20000, 70000, 3e9, 1},
                {Sine, -1000, 20000, 0.0, 1},          {Meander, 7350, 32767, 1e8, 1}};
  std::vector<std::uint32_t> block(BlockFramesAt(192000));
  for (const std::int32_t rate : kSupportedRates)
    for (const SampleFormat sample : kFormats)
      for (const auto& c : kCases) {
        const StreamFormat format{rate, sample};
        double clock = c.clock;
        for (int b = 0; b < c.blocks; ++b) {
          const std::int32_t frames = BlockFramesAt(rate);
          GenerateChannelWith(kernels, block.data(), format, c.kind, c.frequency, c.level, frames, clock);
          for (std::int32_t i = 0; i < frames; ++i) mix(ChannelSampleBits(format, block.data(), i));
          std::uint64_t clockBits;
          std::memcpy(&clockBits, &clock, sizeof clockBits);
          mix(clockBits);
          samples += static_cast<std::uint64_t>(frames);
        }
      }
  return {hash, samples};
}

}  // namespace testsupport
