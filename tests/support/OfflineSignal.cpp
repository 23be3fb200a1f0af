/*
 * Builds the expected audio offline and compares recordings with it. Both generators make each
 * channel block by block and interleave the two, one as bytes in a given format, the other as
 * 16-bit samples with settings that may change per block. The helpers below them count in frames,
 * so frame f is at samples 2f and 2f + 1. A start found by FirstSoundingFrame lines a recording up
 * with the expected stream for DifferingFrames and ShiftAfter.
 */
#include "support/OfflineSignal.h"

#include <algorithm>

#include "signal/BlockFormat.h"
#include "signal/GenerateChannel.h"
#include "signal/GenerateSignal.h"
#include "signal/InterleaveChannels.h"

namespace testsupport {

std::vector<std::uint8_t> PlainStreamBytes(const StreamFormat& format, std::size_t frames,
                                           const StereoSettings& settings) {
  const std::size_t blockFrames = static_cast<std::size_t>(BlockFramesAt(format.rate));
  // Rounds up to whole blocks: 1000 frames in blocks of 400 need 3. The surplus 200 frames are cut
  // off at the end.
  const std::size_t blocks = (frames + blockFrames - 1) / blockFrames;
  std::vector<std::uint8_t> out(blocks * BlockBytes(format));
  std::vector<std::uint32_t> left(blockFrames), right(blockFrames);
  double leftClock = 0.0, rightClock = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto n = static_cast<std::int32_t>(blockFrames);
    GenerateChannelWith(ScalarKernels(), left.data(), format, settings.left.kind, settings.left.frequency,
                        settings.left.level, n, leftClock);
    GenerateChannelWith(ScalarKernels(), right.data(), format, settings.right.kind, settings.right.frequency,
                        settings.right.level, n, rightClock);
    InterleaveFrames(format, reinterpret_cast<std::byte*>(out.data() + b * BlockBytes(format)), left.data(),
                     right.data(), n);
  }
  out.resize(frames * FrameBytes(format));
  return out;
}

std::vector<std::int16_t> OfflineStream(std::size_t blocks,
                                        const std::function<StereoSettings(std::size_t)>& settingsOf) {
  std::vector<std::int16_t> out(blocks * kBlockSamples), left(kBlockFrames), right(kBlockFrames);
  // The clocks live outside the loop so that each block carries on from where the last one ended.
  double leftClock = 0.0, rightClock = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const StereoSettings s = settingsOf(b);
    GenerateSignal(left.data(), s.left.kind, s.left.frequency, s.left.level, kBlockSamples, leftClock);
    GenerateSignal(right.data(), s.right.kind, s.right.frequency, s.right.level, kBlockSamples,
                   rightClock);
    InterleaveChannels(out.data() + b * kBlockSamples, left.data(), right.data(), kBlockSamples);
  }
  return out;
}

std::size_t FirstSoundingFrame(const std::vector<std::int16_t>& samples, std::size_t from) {
  for (std::size_t f = from; 2 * f + 1 < samples.size(); ++f)
    if (samples[2 * f] != 0 || samples[2 * f + 1] != 0) return f;
  return kNotFound;
}

std::size_t LastSoundingFrame(const std::vector<std::int16_t>& samples) {
  // Testing before decrementing lets the unsigned index reach frame 0 and stop there; an empty
  // recording gives kNotFound.
  for (std::size_t f = samples.size() / 2; f-- > 0;)
    if (samples[2 * f] != 0 || samples[2 * f + 1] != 0) return f;
  return kNotFound;
}

std::size_t WholeBlocksFrom(const std::vector<std::int16_t>& recorded, std::size_t start) {
  const std::size_t frames = recorded.size() / 2;
  // The check keeps the unsigned subtraction from wrapping when start lies past the end.
  return frames > start ? (frames - start) / kBlockFrames : 0;
}

std::size_t DifferingFrames(const std::vector<std::int16_t>& recorded, std::size_t start,
                            const std::vector<std::int16_t>& expected, std::size_t* firstDifference) {
  std::size_t differing = 0;
  for (std::size_t f = 0; 2 * (start + f) + 1 < recorded.size() && 2 * f + 1 < expected.size(); ++f) {
    if (recorded[2 * (start + f)] != expected[2 * f] ||
        recorded[2 * (start + f) + 1] != expected[2 * f + 1]) {
      // Only the first difference is stored, as an index into expected; with no difference the
      // caller's variable is left as it was.
      if (differing++ == 0 && firstDifference != nullptr) *firstDifference = f;
    }
  }
  return differing;
}

long ShiftAfter(const std::vector<std::int16_t>& recorded, std::size_t start,
                const std::vector<std::int16_t>& expected, std::size_t at, long range) {
  constexpr std::size_t kWindow = 4096;
  // Starting a full range later also keeps r from falling below start + at, even at shift -range.
  const std::size_t from = at + static_cast<std::size_t>(range);  // past the disturbance
  if (2 * (from + kWindow) > expected.size()) return 0;
  for (long shift = -range; shift <= range; ++shift) {
    // With start 0, at 1000 and range 44100, from is 45100; if 512 frames were inserted, the
    // window matches at 45612 and the shift is 512. Shifts are tried from -range upwards, and the
    // first exact match of 4096 frames wins.
    const std::size_t r = start + from + shift;
    if (2 * (r + kWindow) > recorded.size()) continue;
    if (std::equal(expected.begin() + 2 * from, expected.begin() + 2 * (from + kWindow),
                   recorded.begin() + 2 * r))
      return shift;
  }
  return 0;
}

}  // namespace testsupport
