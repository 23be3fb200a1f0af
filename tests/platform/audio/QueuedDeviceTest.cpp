// The queue every backend's device shares: when a buffer goes back to the
// writer, and which silences a device that plays on through a dry queue
// reports as dropouts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/audio/QueuedDevice.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::DeviceDropout;
using platform::WaveHeader;
using platform::WaveResult;

constexpr std::uint16_t kFrameBytes = 4;
constexpr std::uint64_t kCycleFrames = 2048;  // a PipeWire graph period
constexpr auto kCycle = std::chrono::microseconds(kCycleFrames * 1000000 / 44100);

// The queue as a backend's sound thread sees it, driven by the test.
class TestDevice final : public platform::audio::QueuedDevice {
 public:
  explicit TestDevice(platform::AutoResetEvent& event) : QueuedDevice(event, kFrameBytes) {}
  using QueuedDevice::Fed;
  using QueuedDevice::MarkAllDone;
  using QueuedDevice::Played;
  using QueuedDevice::ReleaseAhead;
  using QueuedDevice::Take;
  WaveResult Reset() override {
    MarkAllDone();
    return WaveResult::Ok;
  }
  WaveResult Close() override { return WaveResult::Ok; }

  std::vector<DeviceDropout> Dropouts() {
    std::vector<DeviceDropout> all;
    for (DeviceDropout d; NextDropout(d);) all.push_back(d);
    return all;
  }

 protected:
  void Queued() override {}
};

// One graph period: how many of its frames the queue gave ('full', 'dry'
// for none, 'part' for half), or a reset.
enum class Cycle { Full, Dry, Part, Reset };

struct FedCase {
  const char* name;
  std::vector<Cycle> cycles;
  // The dropouts published: at which cycle each began, and its frames.
  std::vector<std::pair<int, std::uint64_t>> expected;
};

class FedTest : public testing::TestWithParam<FedCase> {};

TEST_P(FedTest, PublishesEachLossOnceSoundFlowsAgain) {
  const FedCase& c = GetParam();
  platform::AutoResetEvent event;
  TestDevice device(event);
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < c.cycles.size(); ++i) {
    const Clock::time_point due = start + static_cast<int>(i) * kCycle;
    switch (c.cycles[i]) {
      case Cycle::Full: device.Fed(kCycleFrames, kCycleFrames, due); break;
      case Cycle::Dry: device.Fed(kCycleFrames, 0, due); break;
      case Cycle::Part: device.Fed(kCycleFrames, kCycleFrames / 2, due); break;
      case Cycle::Reset: device.MarkAllDone(); break;
    }
  }
  const std::vector<DeviceDropout> got = device.Dropouts();
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].at, start + c.expected[i].first * kCycle) << "dropout " << i;
    EXPECT_EQ(got[i].frames, c.expected[i].second) << "dropout " << i;
  }
}

constexpr auto F = Cycle::Full;
constexpr auto D = Cycle::Dry;
constexpr auto P = Cycle::Part;
constexpr auto R = Cycle::Reset;

// Six full periods are 279 ms of sound, five only 232: a loss is published
// once sound has flowed a quarter of a second.
INSTANTIATE_TEST_SUITE_P(
    Silences, FedTest,
    testing::Values(
        FedCase{"SilenceBeforeTheRunsFirstAudioIsNone", {D, D, D, F, F, F, F, F, F, F}, {}},
        FedCase{"ADryPeriodIsOneDropout", {F, F, D, F, F, F, F, F, F, F}, {{2, kCycleFrames}}},
        FedCase{"AHalfFedPeriodLosesHalf", {F, P, F, F, F, F, F, F, F}, {{1, kCycleFrames / 2}}},
        FedCase{"NotPublishedBeforeAQuarterSecondOfSound", {F, D, F, F, F, F, F, F}, {}},
        FedCase{"SilencesCloseTogetherAreOne", {F, D, D, F, F, D, F, F, F, F, F, F, F}, {{1, 3 * kCycleFrames}}},
        FedCase{"SilencesApartAreTwo",
                {F, D, F, F, F, F, F, F, F, D, D, F, F, F, F, F, F, F},
                {{1, kCycleFrames}, {9, 2 * kCycleFrames}}},
        FedCase{"SilenceAtTheRunsEndIsNone", {F, F, D, D, D, R, D, D, F, F, F, F, F, F, F}, {}},
        // A loss that sound followed is one even when the run ends before
        // a quarter second of sound (a stop, or the end of a duration).
        FedCase{"AResetPublishesALossThatSoundFollowed", {F, D, F, R, F, F, F, F, F, F, F}, {{1, kCycleFrames}}}),
    [](const testing::TestParamInfo<FedCase>& info) { return std::string(info.param.name); });

// With ReleaseAhead a buffer copied in full goes back to the writer only
// once all but that much of it has been played.
TEST(QueuedDeviceTest, ABufferGoesBackOnlyOnceAllButTheReleaseAheadIsPlayed) {
  platform::AutoResetEvent event;
  TestDevice device(event);
  constexpr std::uint64_t kBufferBytes = 8192 * kFrameBytes, kAheadBytes = 7168 * kFrameBytes;
  device.ReleaseAhead(kAheadBytes);
  std::vector<std::byte> data[2] = {std::vector<std::byte>(kBufferBytes), std::vector<std::byte>(kBufferBytes)};
  WaveHeader headers[2];
  for (int i = 0; i < 2; ++i) {
    headers[i].data = data[i].data();
    headers[i].bufferLength = kBufferBytes;
    ASSERT_EQ(device.PrepareHeader(headers[i]), WaveResult::Ok);
    ASSERT_EQ(device.Write(headers[i]), WaveResult::Ok);
  }
  std::vector<std::byte> out(2 * kBufferBytes);
  ASSERT_EQ(device.Take(out.data(), out.size()), out.size());
  EXPECT_TRUE(headers[0].Has(platform::kWaveHeaderInQueue)) << "returned when copied, before it was played";
  device.Played(kBufferBytes - kAheadBytes - kFrameBytes);
  EXPECT_TRUE(headers[0].Has(platform::kWaveHeaderInQueue));
  device.Played(kBufferBytes - kAheadBytes);
  EXPECT_FALSE(headers[0].Has(platform::kWaveHeaderInQueue));
  EXPECT_TRUE(headers[0].Has(platform::kWaveHeaderDone));
  EXPECT_TRUE(headers[1].Has(platform::kWaveHeaderInQueue));
  device.Played(2 * kBufferBytes - kAheadBytes);
  EXPECT_FALSE(headers[1].Has(platform::kWaveHeaderInQueue));
}

TEST(QueuedDeviceTest, WithoutReleaseAheadABufferGoesBackWhenCopied) {
  platform::AutoResetEvent event;
  TestDevice device(event);
  std::vector<std::byte> data(1024 * kFrameBytes), out(data.size());
  WaveHeader header;
  header.data = data.data();
  header.bufferLength = static_cast<std::uint32_t>(data.size());
  ASSERT_EQ(device.PrepareHeader(header), WaveResult::Ok);
  ASSERT_EQ(device.Write(header), WaveResult::Ok);
  ASSERT_EQ(device.Take(out.data(), out.size() - kFrameBytes), out.size() - kFrameBytes);
  EXPECT_TRUE(header.Has(platform::kWaveHeaderInQueue));
  ASSERT_EQ(device.Take(out.data(), out.size()), std::size_t{kFrameBytes});
  EXPECT_FALSE(header.Has(platform::kWaveHeaderInQueue));
  EXPECT_TRUE(header.Has(platform::kWaveHeaderDone));
}

// Buffers of frames numbered from `first`, so that what comes out says
// where it came from.
struct NumberedBuffer {
  std::vector<std::int32_t> frames;  // one 4-byte frame each
  WaveHeader header;
  NumberedBuffer(std::int32_t first, std::size_t count) : frames(count) {
    for (std::size_t i = 0; i < count; ++i) frames[i] = first + static_cast<std::int32_t>(i);
    header.data = reinterpret_cast<std::byte*>(frames.data());
    header.bufferLength = static_cast<std::uint32_t>(count * kFrameBytes);
  }
};

std::vector<std::int32_t> TakeFrames(TestDevice& device, std::size_t frames) {
  std::vector<std::int32_t> out(frames);
  const std::size_t bytes = device.Take(reinterpret_cast<std::byte*>(out.data()), frames * kFrameBytes);
  out.resize(bytes / kFrameBytes);
  return out;
}

// The queue as one stream of frames, whatever sizes the sound thread takes
// it in; a reset in the middle of a buffer returns every buffer and the
// next one starts from its own first frame.
TEST(QueuedDeviceTest, TakesAcrossBuffersInOrderAndAResetStartsAfresh) {
  platform::AutoResetEvent event;
  TestDevice device(event);
  NumberedBuffer a(100, 3), b(200, 5), c(300, 2);
  for (NumberedBuffer* buffer : {&a, &b}) {
    ASSERT_EQ(device.PrepareHeader(buffer->header), WaveResult::Ok);
    ASSERT_EQ(device.Write(buffer->header), WaveResult::Ok);
  }
  EXPECT_EQ(TakeFrames(device, 4), (std::vector<std::int32_t>{100, 101, 102, 200}));
  EXPECT_TRUE(a.header.Has(platform::kWaveHeaderDone));
  EXPECT_TRUE(b.header.Has(platform::kWaveHeaderInQueue)) << "returned while part of it is still to be played";
  EXPECT_EQ(TakeFrames(device, 2), (std::vector<std::int32_t>{201, 202}));
  device.MarkAllDone();
  EXPECT_FALSE(b.header.Has(platform::kWaveHeaderInQueue));
  EXPECT_TRUE(b.header.Has(platform::kWaveHeaderDone));
  EXPECT_TRUE(TakeFrames(device, 4).empty()) << "the rest of a reset buffer was played";
  ASSERT_EQ(device.PrepareHeader(c.header), WaveResult::Ok);
  ASSERT_EQ(device.Write(c.header), WaveResult::Ok);
  EXPECT_EQ(TakeFrames(device, 8), (std::vector<std::int32_t>{300, 301}));
}

}  // namespace
