/*
 * Checks that InterleaveChannels merges two channels into left, right, left, right order and
 * writes exactly the count asked for. Each test fills its destination with a guard value, longer
 * than the count, so an overrun shows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/InterleaveChannels.h"

namespace {

// 30583, beyond the largest sample used here, 8192, so it cannot pass for copied data.
constexpr std::int16_t kGuard = 0x7777;

// The sign tells the channel and the size tells the frame, so a swapped or shifted sample is
// noticed.
struct Channels {
  std::vector<std::int16_t> left, right;
  explicit Channels(int frames) : left(frames), right(frames) {
    for (int k = 0; k < frames; ++k) {
      left[k] = static_cast<std::int16_t>(k + 1);
      right[k] = static_cast<std::int16_t>(-(k + 1));
    }
  }
};

TEST(InterleaveChannelsTest, FullBufferAlternatesLeftThenRight) {
  const Channels in(kBlockFrames);
  std::vector<std::int16_t> dest(kBlockSamples + 1, kGuard);
  InterleaveChannels(dest.data(), in.left.data(), in.right.data(), kBlockSamples);
  for (int k = 0; k < kBlockFrames; ++k) {
    ASSERT_EQ(dest[2 * k], in.left[k]) << k;
    ASSERT_EQ(dest[2 * k + 1], in.right[k]) << k;
  }
  EXPECT_EQ(dest[kBlockSamples - 1], in.right[8191]);
  EXPECT_EQ(dest[kBlockSamples], kGuard);
}

TEST(InterleaveChannelsTest, OddCountEndsWithALeftSample) {
  struct Case {
    int count;
    std::vector<std::int16_t> expected;
  };
  for (const Case& c : {Case{1, {1}}, Case{2, {1, -1}}, Case{5, {1, -1, 2, -2, 3}}}) {
    // Count 5 takes three left samples and two right.
    const Channels in(4);
    std::vector<std::int16_t> dest(8, kGuard);
    InterleaveChannels(dest.data(), in.left.data(), in.right.data(), c.count);
    for (int k = 0; k < 8; ++k) {
      const std::int16_t want = k < c.count ? c.expected[k] : kGuard;
      EXPECT_EQ(dest[k], want) << "count " << c.count << " sample " << k;
    }
  }
}

}  // namespace
