// The playback worker on the real sound path: SDL2 into a private
// PulseAudio server whose pipe sink is recorded, then compared with offline
// synthesis sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/WaveOut.h"
#include "playback/ServiceThread.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "support/ApplySettings.h"
#include "support/FifoRecorder.h"
#include "support/OfflineSignal.h"
#include "support/PulseServer.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FifoRecorder;
using testsupport::PulseServer;

// Counts frames, not samples: a stereo frame is two int16 values, which is why recording indexes
// below are doubled.
constexpr std::size_t kFramesPerSecond = 44100;

using testsupport::ChannelSettings;
using testsupport::FirstSoundingFrame;
using testsupport::LastSoundingFrame;
using testsupport::StereoSettings;

// The stream synthesised offline, with the left level switched to
// `newLeftLevel` from block `changeAt` on.
std::vector<std::int16_t> Offline(const ChannelSettings& left, const ChannelSettings& right,
                                  std::size_t blocks, std::size_t changeAt = SIZE_MAX,
                                  std::int32_t newLeftLevel = 0) {
  // The lambda picks the settings block by block. With changeAt left at SIZE_MAX no block index
  // reaches it, so the left level stays as given.
  return testsupport::OfflineStream(blocks, [&](std::size_t b) {
    ChannelSettings l = left;
    if (b >= changeAt) l.level = newLeftLevel;
    return StereoSettings{l, right};
  });
}

bool WaitUntilFinished(const TServiceThread& worker, std::chrono::milliseconds timeout) {
  return testsupport::WaitUntil([&] { return worker.Finished(); }, timeout);
}

bool WaitForNoStreams(PulseServer& server, std::chrono::milliseconds timeout) {
  return testsupport::WaitUntil([&] { return server.SinkInputs() == 0; }, timeout);
}

// Left sine, right meander: the meander's first frame is not zero, so the
// start of the stream can be found in the recording exactly.
const ChannelSettings kLeft{Sine, 1000, 20000};
const ChannelSettings kRight{Meander, 440, 15000};

// One server serves the whole suite, while each test makes its own recorder and worker. The
// recorder comes first, so that the start of the stream is in the recording.
class RealDeviceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PulseServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    // Two of the tests kill the server. Starting it again here keeps the others independent of the
    // order they run in.
    if (!server_->Running()) server_->Start();
    SettleSink(*server_);
    testsupport::ApplySettings({kLeft, kRight});
    // These globals outlive a test, so they are set back before a worker starts; a value left by
    // one test could otherwise carry into the next.
    Ltime = Rtime = 0.0;
  }
  static std::unique_ptr<PulseServer> server_;
};
std::unique_ptr<PulseServer> RealDeviceTest::server_;

TEST_F(RealDeviceTest, SinkReceivesExactlyTheSynthesisedSamples) {
  FifoRecorder recorder(server_->FifoPath());
  auto worker = std::make_unique<TServiceThread>();
  const std::size_t sounding = recorder.WaitForSound(10s);
  ASSERT_NE(sounding, SIZE_MAX) << "nothing reached the sink";
  // The extra block is slack: the comparison starts at the frame found by FirstSoundingFrame, not
  // at this position, and still needs three full seconds after it.
  ASSERT_TRUE(recorder.WaitForFrames(sounding + 3 * kFramesPerSecond + kBlockFrames, 10s));
  worker.reset();

  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, testsupport::kNotFound) << "nothing reached the sink";
  const std::size_t frames = 3 * kFramesPerSecond;
  ASSERT_GE(got.size() / 2, start + frames);
  // The division rounds down, so one more block covers the remainder and the reference is never
  // shorter than the frames compared.
  const std::vector<std::int16_t> want = Offline(kLeft, kRight, frames / kBlockFrames + 1);
  std::size_t mismatches = 0, firstMismatch = 0;
  // Runs over samples, left and right in turn: three seconds are 132300 frames, so 264600 values.
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    // The increment is reached on a mismatch alone, and its old value is 0 just once, so the first
    // differing frame is kept while the count goes on.
    if (got[2 * start + i] != want[i] && mismatches++ == 0) firstMismatch = i / 2;
  }
  EXPECT_EQ(mismatches, 0u) << "first differing frame " << firstMismatch << " of " << frames
                            << " after the stream's start at frame " << start
                            << "; the recording is then shifted by "
                            << (mismatches ? testsupport::ShiftAfter(got, start, want, firstMismatch) : 0);
}

TEST_F(RealDeviceTest, LevelChangeIsHeardFromABlockBoundaryOneToThreeBlocksLater) {
  FifoRecorder recorder(server_->FifoPath());
  auto worker = std::make_unique<TServiceThread>();
  const std::size_t sounding = recorder.WaitForSound(10s);
  ASSERT_NE(sounding, SIZE_MAX) << "nothing reached the sink";
  ASSERT_TRUE(recorder.WaitForFrames(sounding + kFramesPerSecond, 10s));
  // Where the stream stands at the sink at the moment of the change.
  std::vector<std::int16_t> before = recorder.Samples();
  const std::size_t start = FirstSoundingFrame(before);
  ASSERT_NE(start, testsupport::kNotFound);
  // Frames of the stream recorded so far, counted from its first sounding frame. The snapshot is
  // taken before the setting is written, so the delay measured from it is never too short.
  const std::size_t heardAtChange = before.size() / 2 - start;
  WriteSetting(LLev, 8000);
  const std::size_t mark = recorder.FrameCount();
  ASSERT_TRUE(recorder.WaitForFrames(mark + kFramesPerSecond, 10s));
  worker.reset();

  const std::vector<std::int16_t> got = recorder.Samples();
  // Reuses the start found in the earlier snapshot, which holds because both recordings begin at
  // the same frame.
  const std::size_t frames = got.size() / 2 - start;
  const std::vector<std::int16_t> unchanged = Offline(kLeft, kRight, frames / kBlockFrames + 1);
  // Compares left samples alone, as the right channel's settings stay the same. The first one to
  // leave the unchanged reference marks the change.
  std::size_t changed = 0;
  while (changed < frames && got[2 * (start + changed)] == unchanged[2 * changed]) ++changed;
  ASSERT_LT(changed, frames) << "the change never arrived";
  EXPECT_EQ(changed % kBlockFrames, 0u) << "a change takes effect at the start of a block";
  const std::size_t block = changed / kBlockFrames;
  // Blocks count from 0, so block + 2 of them end with the one after the change: for block 6,
  // eight blocks, 0 to 7. Synthesis runs from the stream's start, so the wave reaches the change
  // in its proper phase.
  const std::vector<std::int16_t> want = Offline(kLeft, kRight, block + 2, block, 8000);
  // Checks both channels over two whole blocks, so the new level must also hold past the block
  // where it came in.
  for (std::size_t i = 0; i < std::size_t{2} * kBlockSamples; ++i)
    ASSERT_EQ(got[2 * start + block * kBlockSamples + i], want[block * kBlockSamples + i])
        << "sample " << i << " from the change at frame " << changed << "; heard at the change: "
        << heardAtChange << ", recorded: " << frames << " frames from the start at " << start;

  // Heard at the next block the worker synthesises (up to one block away),
  // behind what the server holds so that a stall of the program loses
  // nothing: the other block and 7168 frames of this one, about 1.9
  // blocks. So between about 0.9 and 2.9 blocks.
  const double delayBlocks = (double(changed) - double(heardAtChange)) / kBlockFrames;
  // Both limits are about 0.1 block wider than the estimate. The positions became doubles before
  // the subtraction, so a change found too early gives a negative delay and fails here instead of
  // wrapping round.
  EXPECT_GT(delayBlocks, 0.8);
  EXPECT_LT(delayBlocks, 3.0);
  RecordProperty("level_change_delay_blocks", std::to_string(delayBlocks));
}

TEST_F(RealDeviceTest, StopEndsTheSoundWithinABlockAndLeavesNoStream) {
  FifoRecorder recorder(server_->FifoPath());
  auto worker = std::make_unique<TServiceThread>();
  ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond, 10s));
  // Shows that the stream is counted while it plays; without this, finding none after the stop
  // would prove nothing.
  ASSERT_EQ(server_->SinkInputs(), 1);
  const std::size_t heardAtStop = recorder.FrameCount();
  worker->Terminate();
  ASSERT_TRUE(WaitUntilFinished(*worker, 2s));
  // Records half a second past the stop, 22050 frames, so that sound going on too long would be
  // seen.
  ASSERT_TRUE(recorder.WaitForFrames(heardAtStop + kFramesPerSecond / 2, 10s));
  EXPECT_TRUE(WaitForNoStreams(*server_, 2s));

  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t last = LastSoundingFrame(got);
  ASSERT_NE(last, testsupport::kNotFound);
  const double afterStop = (double(last) - double(heardAtStop)) / kBlockFrames;
  EXPECT_LT(afterStop, 1.5) << "sound went on " << afterStop << " blocks after the stop";
  RecordProperty("sound_after_stop_blocks", std::to_string(afterStop));
}

// The lost connection itself says the server died: the worker reports it
// well before two seconds without progress would.
TEST_F(RealDeviceTest, KilledServerIsReportedAtOnceAndEndsTheWorker) {
  FifoRecorder recorder(server_->FifoPath());
  // Written by the worker's callback and read by the test, hence atomic; 0 means no report yet.
  // Declared before the worker, so it is destroyed after it.
  std::atomic<std::int64_t> reportedAt{0};
  auto worker = std::make_unique<TServiceThread>(
      [&](const std::string&) { reportedAt = std::chrono::steady_clock::now().time_since_epoch().count(); });
  ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond / 2, 10s));
  // Taken before the kill, so the time the kill itself needs counts towards the delay.
  const auto killed = std::chrono::steady_clock::now();
  server_->Kill();
  EXPECT_TRUE(WaitUntilFinished(*worker, 5s)) << "the worker still runs after its device died";
  ASSERT_NE(reportedAt.load(), 0) << "the failure was not reported";
  const auto after = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(reportedAt.load())) - killed;
  EXPECT_LT(after, 1500ms) << "reported only after "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(after).count()
                           << " ms, as a device silent for two seconds would be";
  // Still running here means the wait above timed out, which EXPECT lets pass.
  if (!worker->Finished()) worker->Terminate();
}

TEST_F(RealDeviceTest, WithoutAServerThereIsNoDeviceAndTheWorkerEndsSilently) {
  server_->Kill();
  EXPECT_EQ(platform::WaveOutProbe("", platform::PcmFormat(2, 44100)), platform::WaveResult::NoDevice);
  std::atomic<int> failures{0};
  TServiceThread worker([&](const std::string&) { ++failures; });
  EXPECT_TRUE(WaitUntilFinished(worker, 3s));
  // The worker must end by returning, not through an exception it caught.
  EXPECT_EQ(worker.FatalException(), nullptr);
  EXPECT_EQ(failures, 0) << "a device that could not be opened is no failure to report";
}

TEST_F(RealDeviceTest, ProbeFindsTheDefaultDeviceOfARunningServer) {
  EXPECT_EQ(platform::WaveOutProbe("", platform::PcmFormat(2, 44100)), platform::WaveResult::Ok);
  // An unknown name must not fall back to the default output, which the line before has just shown
  // to be there.
  EXPECT_EQ(platform::WaveOutProbe("no-such-output", platform::PcmFormat(2, 44100)), platform::WaveResult::NoDevice);
}

}  // namespace
