// The playback worker against a scripted device: which calls it makes, in
// which order, and what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "playback/ServiceThread.h"
#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/GeneratorSettings.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "playback/ScriptedWaveOut.h"
#include "support/ApplySettings.h"
#include "support/OfflineSignal.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedWaveOut;

using Channel = testsupport::ChannelSettings;

void Apply(const Channel& left, const Channel& right) { testsupport::ApplySettings({left, right}); }

// Offline synthesis of successive output buffers, one pair of channel
// settings per block, with clocks running from zero.
std::vector<std::vector<std::int16_t>> Expected(const std::vector<std::pair<Channel, Channel>>& blocks) {
  std::vector<std::vector<std::int16_t>> out;
  double leftClock = 0.0, rightClock = 0.0;
  std::vector<std::int16_t> left(kBlockFrames), right(kBlockFrames);
  for (const auto& [l, r] : blocks) {
    GenerateSignal(left.data(), l.kind, l.frequency, l.level, kBlockSamples, leftClock);
    GenerateSignal(right.data(), r.kind, r.frequency, r.level, kBlockSamples, rightClock);
    std::vector<std::int16_t> buffer(kBlockSamples);
    InterleaveChannels(buffer.data(), left.data(), right.data(), kBlockSamples);
    out.push_back(std::move(buffer));
  }
  return out;
}

bool WaitUntilFinished(const TServiceThread& worker, std::chrono::milliseconds timeout) {
  return testsupport::WaitUntil([&] { return worker.Finished(); }, timeout);
}

// Stops a worker on a scripted device, which only finishes buffers when
// told: keeps finishing them until the worker has seen the flag and ended.
void StopAndDrain(TServiceThread& worker, ScriptedWaveOut& device) {
  worker.Terminate();
  while (!worker.Finished()) {
    device.FinishOldest();
    std::this_thread::sleep_for(1ms);
  }
}

class ServiceThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    Apply({Sine, 1000, 20000}, {Meander, 440, 10000});
    Ltime = Rtime = 0.0;
  }
  void TearDown() override {
    if (worker_) StopAndDrain(*worker_, device_);
  }
  TServiceThread& StartWorker() {
    worker_ = std::make_unique<TServiceThread>([this](const std::string& reason) { Failed(reason); },
                                               [this](const PlaybackDropout& dropout) {
                                                 std::lock_guard lock(dropoutsMutex_);
                                                 dropouts_.push_back(dropout);
                                               });
    return *worker_;
  }
  std::vector<PlaybackDropout> Dropouts() {
    std::lock_guard lock(dropoutsMutex_);
    return dropouts_;
  }
  // The worker's thread: its report of a failed device.
  void Failed(const std::string& reason) {
    {
      std::lock_guard lock(dropoutsMutex_);
      failureReason_ = reason;
    }
    ++failureReports_;
  }
  std::string FailureReason() {
    std::lock_guard lock(dropoutsMutex_);
    return failureReason_;
  }
  std::mutex dropoutsMutex_;
  std::vector<PlaybackDropout> dropouts_;
  ScriptedWaveOut device_;
  platform::ScopedSoundDriver installed_{device_};
  std::unique_ptr<TServiceThread> worker_;
  std::atomic<int> failureReports_{0};
  std::string failureReason_;  // the last report's
};

const std::vector<std::string> kStopSequence = {"Reset", "Unprepare 0", "Unprepare 1", "Close"};

TEST_F(ServiceThreadTest, QueuesTwoBuffersThenStopsInOrder) {
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(device_.Writes().size(), 2u) << "a third buffer without one having been played";
  EXPECT_EQ(device_.Queued(), 2u);

  worker.Terminate();
  device_.FinishOldest();
  ASSERT_TRUE(WaitUntilFinished(worker, 5s));
  std::vector<std::string> expected = {"Open default", "Prepare 0", "Prepare 1", "Write 0", "Write 1"};
  expected.insert(expected.end(), kStopSequence.begin(), kStopSequence.end());
  EXPECT_EQ(device_.Calls(), expected);
  EXPECT_EQ(device_.Writes().size(), 2u) << "the block synthesised after the stop is discarded";
}

// Given a number of frames, the worker writes exactly those (the last
// buffer cut short), tells the device no more comes, and completes only
// once the device has played out what it holds.
TEST_F(ServiceThreadTest, AGivenNumberOfFramesIsPlayedExactlyAndOut) {
  constexpr std::uint64_t kFrames = 2 * kBlockFrames + 100;
  worker_ = std::make_unique<TServiceThread>([this](const std::string& reason) { Failed(reason); }, TServiceThread::DropoutReport{},
                                             kFrames);
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  device_.FinishOldest();
  ASSERT_TRUE(device_.WaitForWrites(3, 5s));
  device_.FinishOldest();
  ASSERT_TRUE(device_.WaitForCall("StartDrain", 5s)) << "the device was not told that no more comes";
  // The last buffer has not played yet, nor what the device holds.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(worker_->Finished());
  device_.FinishOldest();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(worker_->Finished()) << "ended before the device had played out";
  device_.FinishDrain();
  ASSERT_TRUE(WaitUntilFinished(*worker_, 5s));
  EXPECT_TRUE(worker_->Completed());
  EXPECT_EQ(failureReports_, 0);
  const auto writes = device_.Writes();
  ASSERT_EQ(writes.size(), 3u) << "nothing is written after the frames asked for";
  std::size_t frames = 0;
  for (const auto& w : writes) frames += w.samples.size() / 2;
  EXPECT_EQ(frames, kFrames);
  // The short last buffer holds the start of its block.
  const Channel left{Sine, 1000, 20000}, right{Meander, 440, 10000};
  const auto expected = Expected({{left, right}, {left, right}, {left, right}});
  EXPECT_TRUE(std::equal(writes[2].samples.begin(), writes[2].samples.end(), expected[2].begin()));
}

// A device that goes away while a given run plays out hands back its
// buffers as if played; the run is a failure, never complete, whether it
// went before the last buffer played or while it played out what it held.
TEST_F(ServiceThreadTest, ADeviceThatFailsWhilePlayingOutIsAFailureNotAnEnd) {
  for (const bool lastBufferPlayed : {false, true}) {
    SCOPED_TRACE(lastBufferPlayed ? "failed while draining" : "failed with the last buffer queued");
    ScriptedWaveOut device;
    platform::ScopedSoundDriver installed{device};
    std::atomic<int> failures{0};
    TServiceThread worker([&](const std::string&) { ++failures; }, TServiceThread::DropoutReport{},
                          2 * kBlockFrames + 100);
    ASSERT_TRUE(device.WaitForWrites(2, 5s));
    device.FinishOldest();
    ASSERT_TRUE(device.WaitForWrites(3, 5s));
    device.FinishOldest();
    ASSERT_TRUE(device.WaitForCall("StartDrain", 5s));
    if (lastBufferPlayed) device.FinishOldest();
    std::this_thread::sleep_for(20ms);
    device.Fail();
    // Seen at once, not after the two seconds allowed a silent device.
    ASSERT_TRUE(WaitUntilFinished(worker, 1s)) << "the worker waited on a device that had gone";
    EXPECT_FALSE(worker.Completed());
    EXPECT_EQ(failures, 1);
  }
}

TEST_F(ServiceThreadTest, OpensDeviceZeroAs44100Hz16BitStereoPcm) {
  StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(1, 5s));
  const platform::WaveFormat f = device_.Format();
  EXPECT_EQ(f.formatTag, platform::kWaveFormatPcm);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.avgBytesPerSec, 176400u);
  EXPECT_EQ(f.cbSize, 0);

  // Both buffers lie back to back at the start of one page-aligned region.
  const auto headers = device_.Headers();
  ASSERT_EQ(headers.size(), 2u);
  const auto base = reinterpret_cast<std::uintptr_t>(headers[0]->data);
  EXPECT_EQ(base % 4096, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(headers[1]->data) - base, 32768u);
  EXPECT_EQ(headers[0]->bufferLength, 32768u);
  EXPECT_EQ(headers[1]->bufferLength, 32768u);
}

// At every rate and sample format: the device is opened for it, each
// buffer holds a block of the same duration as at 44100 Hz, and the run's
// bytes are the plain loop's, the last buffer cut short.
TEST_F(ServiceThreadTest, PlaysTheChosenRateAndFormatInBlocksOfOneDuration) {
  struct Case {
    StreamFormat format;
    std::uint16_t tag, bits;
  };
  const Case cases[] = {{{48000, SampleFormat::S16}, platform::kWaveFormatPcm, 16},
                        {{96000, SampleFormat::S24}, platform::kWaveFormatPcm, 24},
                        {{192000, SampleFormat::S32}, platform::kWaveFormatPcm, 32},
                        {{88200, SampleFormat::F32}, platform::kWaveFormatIeeeFloat, 32}};
  const Channel left{Sine, 1000, 20000}, right{Meander, 440, 10000};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format.rate) + " Hz " + SampleFormatName(c.format.sample));
    PlayFormat = c.format;
    ScriptedWaveOut device;
    platform::ScopedSoundDriver installed{device};
    Ltime = Rtime = 0.0;
    const std::size_t blockFrames = static_cast<std::size_t>(BlockFramesAt(c.format.rate));
    EXPECT_NEAR(double(blockFrames) / c.format.rate, kBlockSeconds, 0.5 / c.format.rate);
    const std::uint64_t frames = 2 * blockFrames + 7;
    TServiceThread worker({}, {}, frames);
    PlayFormat = StreamFormat{};  // the worker took it when it was made
    for (std::size_t written = 2; written <= 3; ++written) {
      ASSERT_TRUE(device.WaitForWrites(written, 5s));
      device.FinishOldest();
    }
    ASSERT_TRUE(device.WaitForCall("StartDrain", 5s));
    device.FinishOldest();
    device.FinishDrain();
    ASSERT_TRUE(WaitUntilFinished(worker, 5s));
    EXPECT_TRUE(worker.Completed());
    const platform::WaveFormat f = device.Format();
    EXPECT_EQ(f.formatTag, c.tag);
    EXPECT_EQ(f.bitsPerSample, c.bits);
    EXPECT_EQ(f.samplesPerSec, static_cast<std::uint32_t>(c.format.rate));
    EXPECT_EQ(f.blockAlign, FrameBytes(c.format));
    const auto writes = device.Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].bytes.size(), BlockBytes(c.format));
    EXPECT_EQ(writes[2].bytes.size(), 7 * FrameBytes(c.format));
    std::vector<std::uint8_t> played;
    for (const auto& w : writes) played.insert(played.end(), w.bytes.begin(), w.bytes.end());
    EXPECT_TRUE(played == testsupport::PlainStreamBytes(c.format, frames, {left, right}));
  }
}

// A stack that plays another rate than the stream's is told of once; one
// that plays the stream's rate, or cannot say, is not.
TEST_F(ServiceThreadTest, TellsOnceOfAStackThatResamples) {
  for (const std::uint32_t played : {48000u, 44100u, 0u}) {
    SCOPED_TRACE(played);
    ScriptedWaveOut device;
    platform::ScopedSoundDriver installed{device};
    device.SetPlayedRate(played);
    std::mutex mutex;
    std::vector<std::uint32_t> told;
    TServiceThread worker({}, {}, std::nullopt, [&](std::uint32_t rate) {
      std::lock_guard lock(mutex);
      told.push_back(rate);
    });
    for (std::size_t written = 2; written <= 6; ++written) {
      ASSERT_TRUE(device.WaitForWrites(written, 5s));
      device.FinishOldest();
    }
    StopAndDrain(worker, device);
    std::lock_guard lock(mutex);
    if (played == 48000u)
      EXPECT_EQ(told, std::vector<std::uint32_t>{48000u});
    else
      EXPECT_TRUE(told.empty());
  }
}

TEST_F(ServiceThreadTest, SettingsChangedWhileWaitingReachOnlyTheNextBlock) {
  const Channel left{Sine, 1000, 20000}, right{Meander, 440, 10000};
  const Channel louder{Sine, 1000, 5000}, higher{Meander, 880, 10000};
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  WriteSetting(LLev, 5000);
  WriteSetting(Rfreq, 880);
  device_.FinishOldest();
  ASSERT_TRUE(device_.WaitForWrites(3, 5s));
  device_.FinishOldest();
  ASSERT_TRUE(device_.WaitForWrites(4, 5s));
  worker.Terminate();
  device_.FinishOldest();
  ASSERT_TRUE(WaitUntilFinished(worker, 5s));

  const auto writes = device_.Writes();
  const auto expected =
      Expected({{left, right}, {left, right}, {louder, higher}, {louder, higher}});
  ASSERT_EQ(writes.size(), 4u);
  for (std::size_t b = 0; b < 4; ++b) {
    EXPECT_EQ(writes[b].buffer, static_cast<int>(b % 2)) << "block " << b;
    EXPECT_EQ(writes[b].samples, expected[b]) << "block " << b;
  }
}

TEST_F(ServiceThreadTest, ClockRestartsAfterASilentBlock) {
  const Channel tone{Sine, 1000, 20000}, quiet{Silence, 1000, 20000};
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  WriteSetting(Ltyp, Silence);
  device_.FinishOldest();
  ASSERT_TRUE(device_.WaitForWrites(3, 5s));
  WriteSetting(Ltyp, Sine);
  device_.FinishOldest();
  ASSERT_TRUE(device_.WaitForWrites(4, 5s));
  worker.Terminate();
  device_.FinishOldest();
  ASSERT_TRUE(WaitUntilFinished(worker, 5s));

  const Channel right{Meander, 440, 10000};
  const auto writes = device_.Writes();
  ASSERT_EQ(writes.size(), 4u);
  // Block 3 starts the left sine again at phase zero, like block 0.
  const auto first = Expected({{tone, right}})[0];
  for (int k = 0; k < 64; ++k) EXPECT_EQ(writes[3].samples[2 * k], first[2 * k]) << k;
  const auto expected = Expected({{tone, right}, {tone, right}, {quiet, right}, {tone, right}});
  EXPECT_EQ(writes[2].samples, expected[2]);
}

TEST_F(ServiceThreadTest, DeviceThatCannotBeOpenedEndsTheRunAtOnce) {
  device_.openResult = platform::WaveResult::NoDevice;
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(WaitUntilFinished(worker, 5s));
  EXPECT_EQ(device_.Calls(), std::vector<std::string>{"Open default"});
  EXPECT_EQ(worker.FatalException(), nullptr);
}

TEST_F(ServiceThreadTest, DeviceFailureWhilePlayingEndsTheRunAndReleasesTheDevice) {
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  device_.Fail();
  ASSERT_TRUE(WaitUntilFinished(worker, 5s)) << "the worker hung on a failed device";
  std::vector<std::string> expected = {"Open default", "Prepare 0", "Prepare 1", "Write 0",
                                       "Write 1", "Write 0"};
  expected.insert(expected.end(), kStopSequence.begin(), kStopSequence.end());
  EXPECT_EQ(device_.Calls(), expected);
  EXPECT_EQ(failureReports_, 1) << "a failed device is reported once";
}

TEST_F(ServiceThreadTest, ADeviceThatStopsPlayingCountsAsFailed) {
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  // No buffer is ever finished: the worker gives up after two block
  // durations instead of waiting for ever.
  ASSERT_TRUE(WaitUntilFinished(worker, 10s)) << "the worker waits for ever on a silent device";
  std::vector<std::string> expected = {"Open default", "Prepare 0", "Prepare 1", "Write 0", "Write 1"};
  expected.insert(expected.end(), kStopSequence.begin(), kStopSequence.end());
  EXPECT_EQ(device_.Calls(), expected);
  EXPECT_EQ(failureReports_, 1);
}

// The report says why, after the stack's name: the device's own words
// where it failed, the worker's where it just went silent (while playing,
// and after the last buffer, with a drain that never ends).
struct FailureCase {
  const char* name;
  bool deviceFails;
  std::optional<std::uint64_t> frames;
  const char* reason;
};

class DeviceFailureReasonTest : public ServiceThreadTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(DeviceFailureReasonTest, IsReportedWithTheStackAndWhy) {
  const FailureCase& c = GetParam();
  worker_ = std::make_unique<TServiceThread>([this](const std::string& reason) { Failed(reason); },
                                             TServiceThread::DropoutReport{}, c.frames);
  ASSERT_TRUE(device_.WaitForWrites(c.frames ? 1 : 2, 5s));
  if (c.frames) device_.FinishAll();  // all played; the drain then never ends
  if (c.deviceFails) device_.Fail("the card caught fire");
  ASSERT_TRUE(WaitUntilFinished(*worker_, 10s));
  EXPECT_EQ(failureReports_, 1);
  EXPECT_EQ(FailureReason(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DeviceFailureReasonTest,
    testing::Values(FailureCase{"TheDevicesOwn", true, std::nullopt, "scripted device: the card caught fire"},
                    FailureCase{"NoBufferBack", false, std::nullopt, "scripted device: no buffer came back for 2 s"},
                    FailureCase{"NotPlayedOut", false, std::uint64_t{100},
                                "scripted device: it did not play out its last audio within 2 s"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ServiceThreadTest, StopWakesTheWorkerAtOnceAndIsNotReportedAsAFailure) {
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  const auto stopping = std::chrono::steady_clock::now();
  worker.Terminate();  // no buffer finishes from here on
  ASSERT_TRUE(WaitUntilFinished(worker, 10s));
  // Waking by the stop takes microseconds; the device's time-out would
  // take two block durations (371 ms).
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 250ms) << "woken by the time-out, not the stop";
  std::vector<std::string> expected = {"Open default", "Prepare 0", "Prepare 1", "Write 0", "Write 1"};
  expected.insert(expected.end(), kStopSequence.begin(), kStopSequence.end());
  EXPECT_EQ(device_.Calls(), expected);
  EXPECT_EQ(failureReports_, 0);
}

TEST_F(ServiceThreadTest, ALateWorkerRefillsBothPlayedBuffersAndKeepsTwoQueued) {
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  // Both buffers played before the worker woke: one signal for two.
  device_.FinishAll();
  ASSERT_TRUE(device_.WaitForWrites(4, 5s)) << "only one of two played buffers was refilled";
  EXPECT_EQ(device_.Queued(), 2u);
  device_.FinishAll();
  ASSERT_TRUE(device_.WaitForWrites(6, 5s));
  EXPECT_EQ(device_.Queued(), 2u);
  StopAndDrain(worker, device_);

  // The refilled buffers carry the next blocks in order: no gap, no repeat.
  const auto writes = device_.Writes();
  ASSERT_GE(writes.size(), 6u);
  const Channel left{Sine, 1000, 20000}, right{Meander, 440, 10000};
  const auto expected = Expected(std::vector<std::pair<Channel, Channel>>(6, {left, right}));
  for (std::size_t b = 0; b < 6; ++b) {
    EXPECT_EQ(writes[b].buffer, static_cast<int>(b % 2)) << "block " << b;
    EXPECT_EQ(writes[b].samples, expected[b]) << "block " << b;
  }
  EXPECT_EQ(failureReports_, 0);
}

// Stopped the moment the worker reaches each step of its start, the device
// is always left reset, its buffers unprepared and closed.
TEST_F(ServiceThreadTest, StopRightAfterStartNeverLeavesTheDeviceOpen) {
  for (const char* step : {"Open default", "Prepare 0", "Prepare 1", "Write 0", "Write 1"}) {
    for (int run = 0; run < 10; ++run) {
      ScriptedWaveOut device;
      platform::ScopedSoundDriver installed(device);
      {
        TServiceThread worker;
        ASSERT_TRUE(device.WaitForCall(step, 5s)) << step;
        StopAndDrain(worker, device);
      }
      const auto calls = device.Calls();
      ASSERT_GE(calls.size(), 5u) << step;
      EXPECT_EQ(calls.front(), "Open default");
      EXPECT_TRUE(std::equal(kStopSequence.begin(), kStopSequence.end(), calls.end() - 4))
          << "stopped at " << step << ", run " << run;
    }
  }
}

}  // namespace

namespace {

constexpr double kBlockMs = 1000.0 * kBlockFrames / kSampleRate;

// The device plays for a while, stops finishing buffers for `stall`, and
// plays on; the device may report a dropout of its own during the stall.
struct StallCase {
  const char* name;
  std::chrono::milliseconds stall;
  std::uint64_t deviceReportsFrames;  // 0: the device reports nothing
  bool reportsAfterResuming;          // the device's report comes once it plays again
  int failures;
  int dropouts;
  // The length reported, in ms, when there is one.
  double minMs, maxMs;
  // How long after the worker has seen the late buffer the device's report
  // comes (with reportsAfterResuming).
  std::chrono::milliseconds reportDelay = 0ms;
};

class StalledDeviceTest : public ServiceThreadTest, public testing::WithParamInterface<StallCase> {};

TEST_P(StalledDeviceTest, IsADropoutOrAFailureByHowLongItLasts) {
  const StallCase& c = GetParam();
  TServiceThread& worker = StartWorker();
  {
    testsupport::AutoPlay playing(device_, 20ms);
    ASSERT_TRUE(device_.WaitForWrites(10, 5s));
  }
  const std::size_t writesBefore = device_.Writes().size();
  const auto stalledAt = std::chrono::steady_clock::now();
  if (c.deviceReportsFrames != 0 && !c.reportsAfterResuming) {
    std::this_thread::sleep_for(c.stall / 2);
    device_.ReportDropout({stalledAt, c.deviceReportsFrames});
    std::this_thread::sleep_for(c.stall / 2);
  } else {
    std::this_thread::sleep_for(c.stall);
  }
  const bool ended = worker.Finished();
  {
    testsupport::AutoPlay playing(device_, 20ms);
    if (c.reportsAfterResuming) {
      // The worker has seen the late buffer before the device's word comes.
      ASSERT_TRUE(device_.WaitForWrites(writesBefore + 2, 5s));
      std::this_thread::sleep_for(c.reportDelay);
      device_.ReportDropout({stalledAt, c.deviceReportsFrames});
    }
    if (c.failures == 0) {
      ASSERT_TRUE(device_.WaitForWrites(writesBefore + 10, 5s)) << "playback did not go on";
    }
    // The worker's own view of a stall waits two blocks for the device's.
    std::this_thread::sleep_for(400ms);
    StopAndDrain(worker, device_);
  }
  EXPECT_EQ(ended, c.failures != 0) << "a stall of " << c.stall.count() << " ms";
  EXPECT_EQ(failureReports_, c.failures);
  const std::vector<PlaybackDropout> dropouts = Dropouts();
  ASSERT_EQ(int(dropouts.size()), c.dropouts);
  if (c.dropouts == 0) return;
  const double ms = 1000.0 * double(dropouts[0].frames) / kSampleRate;
  EXPECT_GE(ms, c.minMs);
  EXPECT_LE(ms, c.maxMs);
  EXPECT_STREQ(dropouts[0].stack, "scripted device");
  EXPECT_GT(dropouts[0].secondsIntoRun, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StalledDeviceTest,
    testing::Values(
        // Within what the stacks buffer: nothing was heard missing.
        StallCase{"ShortStallIsNothing", 300ms, 0, false, 0, 0, 0, 0},
        // Seen by the worker alone: a buffer came back a second late.
        StallCase{"SecondLongStallIsOneDropout", 1000ms, 0, false, 0, 1, 1000 - 2 * kBlockMs, 1000 + kBlockMs},
        // The device measured it: its figure, once, not the worker's too.
        StallCase{"DevicesOwnReportIsTheOneReported", 1000ms, 12345, false, 0, 1, 12345 * 1000.0 / kSampleRate,
                  12345 * 1000.0 / kSampleRate},
        // ... also when it comes a moment after the worker saw the stall.
        StallCase{"DevicesLateReportStillWins", 1000ms, 12345, true, 0, 1, 12345 * 1000.0 / kSampleRate,
                  12345 * 1000.0 / kSampleRate},
        // ... and one that comes after the worker has told its own is not
        // a second dropout.
        StallCase{"DevicesReportAfterTheWorkersOwnIsNoSecond", 1000ms, 12345, true, 0, 1, 1000 - 2 * kBlockMs,
                  1000 + kBlockMs, 700ms},
        // Two seconds with nothing played: the device has failed.
        StallCase{"ThreeSecondStallIsAFailure", 3000ms, 0, false, 1, 0, 0, 0}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST_F(ServiceThreadTest, TheFirstBufferMayTakeASecondLongerThanTheRestBeforeTheDeviceFails) {
  TServiceThread& worker = StartWorker();
  ASSERT_TRUE(device_.WaitForWrites(2, 5s));
  // A new stream starting slowly: 2.5 s before its first buffer is played,
  // more than any later buffer gets, less than the first one does.
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(worker.Finished()) << "a slow start was taken for a failed device";
  {
    testsupport::AutoPlay playing(device_, 20ms);
    ASSERT_TRUE(device_.WaitForWrites(6, 5s));
  }
  StopAndDrain(worker, device_);
  EXPECT_EQ(failureReports_, 0);
  EXPECT_TRUE(Dropouts().empty()) << "the start of a run is no dropout";
}

TEST_F(ServiceThreadTest, StopDuringAStallReportsNothing) {
  TServiceThread& worker = StartWorker();
  {
    testsupport::AutoPlay playing(device_, 20ms);
    ASSERT_TRUE(device_.WaitForWrites(6, 5s));
  }
  std::this_thread::sleep_for(1s);
  worker.Terminate();
  ASSERT_TRUE(WaitUntilFinished(worker, 1s)) << "Stop waited for the stalled device";
  EXPECT_EQ(failureReports_, 0);
  EXPECT_TRUE(Dropouts().empty());
}

}  // namespace
