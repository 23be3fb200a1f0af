/*
 * Renders a whole sweep into one byte buffer: the outer loop walks the plan's steps, the inner one
 * has GenerateChannel fill a block per channel and interleaves the pair at a running offset.
 */
#include "app/SweepSignal.h"

#include <algorithm>

#include "signal/GenerateChannel.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"

std::vector<std::byte> SweepSignal(const analysis::SweepPlan& plan, const StreamFormat& format,
                                   const SweepChannel& left, const SweepChannel& right) {
  const std::int32_t blockFrames = BlockFramesAt(format.rate);
  const std::size_t channelBytes = ChannelBlockBytes(format);
  // Channel blocks as GenerateChannel fills them: aligned for 32-bit samples.
  std::vector<std::uint32_t> leftBlock(channelBytes / 4 + 1), rightBlock(channelBytes / 4 + 1);
  // Nothing below checks `at` against this size, so the steps' frames must not add up to more than
  // plan.frames.
  std::vector<std::byte> stream(static_cast<std::size_t>(plan.frames) * FrameBytes(format));
  std::size_t at = 0;
  for (const analysis::SweepStep& step : plan.steps) {
    // Declared outside the block loop, so that one step's blocks share the clocks and the sine
    // runs on across block edges.
    double leftClock = 0.0, rightClock = 0.0;
    for (std::int64_t done = 0; done < step.frames; done += blockFrames) {
      // A step's last block is cut to fit: 10000 frames in blocks of 4096 give 4096, 4096 and
      // 1808.
      const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(blockFrames, step.frames - done));
      GenerateChannel(leftBlock.data(), format, left.sounds ? Sine : Silence, step.frequencyHz, left.level, frames,
                      leftClock);
      GenerateChannel(rightBlock.data(), format, right.sounds ? Sine : Silence, step.rightFrequencyHz, right.level, frames,
                      rightClock);
      InterleaveFrames(format, stream.data() + at, leftBlock.data(), rightBlock.data(), frames);
      at += static_cast<std::size_t>(frames) * FrameBytes(format);
    }
  }
  return stream;
}
