// The ring every capture backend's sound thread fills and the reader
// empties: frames come out as they went in, across the ring's end and
// split between deliveries; what does not fit is counted, never silently
// lost; a reader's wait is bounded and ends when the source fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/WaveOut.h"
#include "platform/audio/CaptureRing.h"
#include "platform/audio/CapturedStream.h"
#include "platform/audio/CaptureTimeline.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::audio::CapturedStream;
using platform::audio::CaptureRing;
using platform::audio::CaptureTimeline;

constexpr std::uint16_t kFrameBytes = 4;

// Frame i of a run: its index in both channels' bytes, so that any frame
// out of place shows.
std::vector<std::byte> Frames(std::uint32_t first, std::size_t count) {
  std::vector<std::byte> bytes(count * kFrameBytes);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t value = first + static_cast<std::uint32_t>(i);
    std::memcpy(bytes.data() + i * kFrameBytes, &value, kFrameBytes);
  }
  return bytes;
}

std::uint32_t FrameAt(const std::vector<std::byte>& bytes, std::size_t frame) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + frame * kFrameBytes, kFrameBytes);
  return value;
}

TEST(CaptureRing, FramesComeOutInOrderAcrossTheEnd) {
  CaptureRing ring(10, kFrameBytes);
  ASSERT_TRUE(ring);
  std::uint32_t next = 0, expected = 0;
  std::vector<std::byte> out(10 * kFrameBytes);
  for (int round = 0; round < 20; ++round) {
    const std::vector<std::byte> in = Frames(next, 7);
    ASSERT_EQ(ring.Write(in.data(), 7), 7u);
    next += 7;
    EXPECT_EQ(ring.Available(), 7u);
    ASSERT_EQ(ring.Read(out.data(), 10), 7u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(FrameAt(out, i), expected++);
  }
}

TEST(CaptureRing, AFullRingTakesOnlyWhatFits) {
  CaptureRing ring(8, kFrameBytes);
  const std::vector<std::byte> in = Frames(0, 12);
  EXPECT_EQ(ring.Write(in.data(), 12), 8u);
  EXPECT_EQ(ring.Write(in.data(), 1), 0u);
  std::vector<std::byte> out(8 * kFrameBytes);
  EXPECT_EQ(ring.Read(out.data(), 3), 3u);
  EXPECT_EQ(FrameAt(out, 0), 0u);
  EXPECT_EQ(ring.Available(), 5u);
}

platform::WaveFormat StereoS16(std::uint32_t rate) { return platform::PcmFormat(2, rate); }

TEST(CaptureRing, AStreamJoinsFramesSplitBetweenDeliveries) {
  CapturedStream stream(StereoS16(1000));
  ASSERT_TRUE(stream.Allocated());
  const std::vector<std::byte> in = Frames(100, 50);
  // In pieces of 3, 6 and 1 bytes: frames split every way.
  std::size_t at = 0;
  const std::size_t pieces[] = {3, 6, 1};
  for (int i = 0; at < in.size(); ++i) {
    const std::size_t n = std::min(pieces[i % 3], in.size() - at);
    stream.Deliver(in.data() + at, n);
    at += n;
  }
  ASSERT_EQ(stream.AvailableFrames(), 50u);
  std::vector<std::byte> out(50 * kFrameBytes);
  ASSERT_EQ(stream.Read(out.data(), 50), 50u);
  EXPECT_EQ(out, in);
  EXPECT_EQ(stream.Overruns(), 0u);
  EXPECT_EQ(stream.LostFrames(), 0u);
}

TEST(CaptureRing, WhatTheRingHasNoRoomForIsCountedOncePerOverrun) {
  // Four seconds at 1000 Hz: a ring of 4000 frames.
  CapturedStream stream(StereoS16(1000));
  const std::vector<std::byte> in = Frames(0, 3000);
  stream.Deliver(in.data(), in.size());
  stream.Deliver(in.data(), in.size());  // 1000 fit, 2000 lost
  stream.Deliver(in.data(), in.size());  // the same overrun: all lost
  EXPECT_EQ(stream.LostFrames(), 5000u);
  EXPECT_EQ(stream.Overruns(), 1u);
  std::vector<std::byte> out(4000 * kFrameBytes);
  ASSERT_EQ(stream.Read(out.data(), 4000), 4000u);
  stream.Deliver(in.data(), 10 * kFrameBytes);  // fits again: the overrun is over
  stream.Deliver(in.data(), in.size());
  stream.Deliver(in.data(), in.size());  // a second overrun
  EXPECT_EQ(stream.Overruns(), 2u);
  // A gap the stack reports is one more.
  stream.Lost(64);
  EXPECT_EQ(stream.Overruns(), 3u);
  EXPECT_EQ(stream.LostFrames(), 5000u + 2010u + 64u);
}

TEST(CaptureRing, AWaitEndsWhenFramesArriveOrAtItsBound) {
  CapturedStream stream(StereoS16(1000));
  const auto started = Clock::now();
  EXPECT_FALSE(stream.WaitForFrames(50ms, 1));
  const auto waited = Clock::now() - started;
  EXPECT_GE(waited, 50ms);
  EXPECT_LT(waited, 1s);

  std::thread producer([&] {
    const std::vector<std::byte> in = Frames(0, 100);
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(5ms);
      stream.Deliver(in.data() + i * 10 * kFrameBytes, 10 * kFrameBytes);
    }
  });
  EXPECT_TRUE(stream.WaitForFrames(10s, 100));
  producer.join();
  EXPECT_EQ(stream.AvailableFrames(), 100u);
  // More than the ring holds is waited for as a full ring.
  EXPECT_FALSE(stream.WaitForFrames(10ms, 1 << 30));
}

TEST(CaptureRing, AFailedSourceEndsAWaitAtOnce) {
  CapturedStream stream(StereoS16(1000));
  std::atomic<bool> failing{false};
  std::thread source([&] {
    std::this_thread::sleep_for(20ms);
    failing = true;
    stream.Fail();
  });
  const auto started = Clock::now();
  EXPECT_FALSE(stream.WaitForFrames(10s, 1));
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_TRUE(failing);
  source.join();
  EXPECT_TRUE(stream.Failed());
  // What came before the failure can still be read.
  const std::vector<std::byte> in = Frames(0, 5);
  stream.Deliver(in.data(), in.size());
  EXPECT_TRUE(stream.WaitForFrames(0ms, 5));
}

// A producer and a reader at once, as a stack's thread and the caller run:
// every frame arrives once, in order (ThreadSanitizer checks the rest).
TEST(CaptureRing, AProducerAndAReaderAtOnceLoseNothing) {
  CapturedStream stream(StereoS16(1000));
  constexpr std::uint32_t kTotal = 200000;
  std::thread producer([&] {
    std::uint32_t next = 0;
    while (next < kTotal) {
      if (stream.AvailableFrames() > 3000) {
        std::this_thread::yield();
        continue;
      }
      const std::uint32_t n = std::min<std::uint32_t>(333, kTotal - next);
      const std::vector<std::byte> in = Frames(next, n);
      stream.Deliver(in.data(), in.size());
      next += n;
    }
  });
  std::vector<std::byte> out(1000 * kFrameBytes);
  std::uint32_t expected = 0;
  bool inOrder = true;
  const auto deadline = Clock::now() + 60s;
  while (expected < kTotal && Clock::now() < deadline) {
    stream.WaitForFrames(100ms, 1);
    const std::size_t n = stream.Read(out.data(), 1000);
    for (std::size_t i = 0; i < n; ++i) inOrder = inOrder && FrameAt(out, i) == expected++;
  }
  producer.join();
  EXPECT_EQ(expected, kTotal);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(stream.LostFrames(), 0u);
}

// The graph's clock against what a stream received: cycles whose buffers
// never came are found, once each; a clock that jumps (a new driver) or
// resampling's uneven buffers are not taken for losses.
constexpr std::uint64_t kPeriod = 2048;
constexpr std::int64_t kPeriodNs = 2048 * 1'000'000'000LL / 44100;

TEST(CaptureRing, TheTimelineFindsCyclesWhoseBuffersNeverCame) {
  CaptureTimeline timeline(44100);
  std::uint64_t received = 0, lost = 0;
  std::int64_t now = 1'000'000'000;
  for (std::uint64_t cycle = 0; cycle < 100; ++cycle, now += kPeriodNs) {
    // Cycles 40 to 59 lost: the thread took none of their buffers.
    if (cycle >= 40 && cycle < 60) continue;
    received += kPeriod;
    lost += timeline.Note(cycle * kPeriod, 44100, now, received, kPeriod / 2);
  }
  EXPECT_EQ(lost, 20 * kPeriod);
}

TEST(CaptureRing, TheTimelineTakesUnevenBuffersAndNewClocksForNoLoss) {
  CaptureTimeline timeline(44100);
  std::uint64_t received = 0, lost = 0;
  std::int64_t now = 0;
  // A graph at 48000 resampled to 44100: buffers of 1881 and 1882 frames.
  for (std::uint64_t cycle = 0; cycle < 1000; ++cycle, now += kPeriodNs * 44100 / 48000) {
    received += cycle % 2 == 0 ? 1881 : 1882;
    lost += timeline.Note(cycle * kPeriod, 48000, now, received, 1881 / 2);
  }
  // A new driver whose clock stands elsewhere, behind and ahead.
  lost += timeline.Note(5, 48000, now, received += 1881, 1881 / 2);
  lost += timeline.Note(5 + kPeriod, 48000, now += kPeriodNs, received += 1881, 1881 / 2);
  lost += timeline.Note(1'000'000'000, 48000, now += kPeriodNs, received += 1881, 1881 / 2);
  lost += timeline.Note(1'000'000'000 + kPeriod, 48000, now += kPeriodNs, received += 1881, 1881 / 2);
  EXPECT_EQ(lost, 0u);
}

}  // namespace
