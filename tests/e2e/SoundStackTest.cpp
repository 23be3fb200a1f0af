// The real program on the sound stack named by SIGGEN_TEST_STACK (a private
// PulseAudio server, a private PipeWire desktop stack, or plain ALSA with a
// paced FIFO card), driven through its window: what reaches the sink is
// compared with offline synthesis sample for sample, and the stack is
// killed, frozen and restarted under it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "support/AppSessionTest.h"
#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/OfflineSignal.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace points = testsupport::window_points;

constexpr std::size_t kFramesPerSecond = 44100;
// The title of the program's message box (the application's title).
constexpr const char* kMessageTitle = "Генератор сигнала";
const StereoSettings kDefaults{{Sine, 1000, 20000}, {Sine, 1000, 20000}};

// The stream opens with frame (0, 0), the sine's phase zero on both
// channels; the first frame that sounds is its frame 1.
std::size_t StreamStart(const std::vector<std::int16_t>& samples) {
  const std::size_t first = FirstSoundingFrame(samples);
  return first == kNotFound ? kNotFound : first - 1;
}

// Waits until the recording has stopped growing or has grown by `frames`.
void WaitForTheSinkToSettle(const FifoRecorder& recorder, std::size_t frames) {
  const std::size_t from = recorder.FrameCount();
  std::size_t seen = from;
  auto still = std::chrono::steady_clock::now();
  WaitUntil([&] {
    const std::size_t now = recorder.FrameCount();
    if (now != seen) {
      seen = now;
      still = std::chrono::steady_clock::now();
    }
    return now >= from + frames || std::chrono::steady_clock::now() - still > 500ms;
  }, 30s);
}

// The program's own threads (named "siggen-..."), each with how often it
// has gone to sleep and been woken since it started: the kernel's count of
// its voluntary context switches.
struct ThreadWakeUps {
  std::string name;
  long count = 0;
};
std::map<int, ThreadWakeUps> OwnThreadWakeUps(int pid) {
  std::map<int, ThreadWakeUps> threads;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind("siggen-", 0) != 0) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        threads[std::stoi(task.path().filename().string())] = {name, std::stol(line.substr(24))};
      }
    }
  }
  return threads;
}

class SoundStackTest : public AppSessionTest {
 protected:
  void SetUp() override {
    AppSessionTest::SetUp();
    StartApp();
    RecordProperty("stack", stack_->Name());
  }
  void TearDown() override {
    stack_->Thaw();  // whatever a failed test left frozen
  }

  // Plays the defaults and returns once sound has reached the sink.
  void PlayUntilHeard(FifoRecorder& recorder) {
    app_->Click(points::kPlay);
    ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond / 2, 10s)) << "nothing reached the sink";
  }

  // The failure box appears exactly once; it is dismissed.
  void ExpectOneFailureMessage(const std::string& screenshot) {
    const std::string box = x11_->FindWindow(kMessageTitle, 10s);
    ASSERT_FALSE(box.empty()) << "the failed device was not reported";
    x11_->Screenshot(box, std::string(SIGGEN_ARTIFACT_DIR) + "/" + screenshot);
    EXPECT_EQ(x11_->CountWindows(kMessageTitle), 1);
    x11_->Close(box);
    ASSERT_TRUE(WaitUntil([&] { return x11_->CountWindows(kMessageTitle) == 0; }, 5s));
    // Once: no second box follows.
    EXPECT_FALSE(WaitUntil([&] { return x11_->CountWindows(kMessageTitle) > 0; }, 1s));
  }
};

TEST_F(SoundStackTest, PlaysBitExactAndAChangeArrivesAtABlockBoundary) {
  FifoRecorder recorder(stack_->FifoPath());
  PlayUntilHeard(recorder);
  ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kFramesPerSecond, 10s));
  app_->Click(points::kLeftLevelUp);  // 20000 -> 20200
  ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kFramesPerSecond, 10s));
  EXPECT_EQ(stack_->Streams(), 1);

  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = StreamStart(got);
  ASSERT_NE(start, kNotFound);
  const std::size_t blocks = WholeBlocksFrom(got, start);
  std::size_t changed = 0;
  ASSERT_NE(DifferingFrames(got, start, OfflineStream(blocks, kDefaults), &changed), 0u)
      << "the level change never arrived";
  ASSERT_GE(changed, kFramesPerSecond) << "the first second differs from a 1000 Hz sine at 20000";
  ASSERT_EQ(changed % kBlockFrames, 0u) << "a change takes effect at a block boundary";
  const std::size_t changeBlock = changed / kBlockFrames;
  std::size_t first = 0;
  EXPECT_EQ(DifferingFrames(got, start, OfflineStream(blocks, [&](std::size_t b) {
              StereoSettings s = kDefaults;
              if (b >= changeBlock) s.left.level = 20200;
              return s;
            }), &first), 0u)
      << "after the change at block " << changeBlock << ", first difference at frame " << first;
  CloseAndExpectExit(1.0);
}

TEST_F(SoundStackTest, StopIsSilentWithinATenthOfASecondAndLeavesNoStream) {
  FifoRecorder recorder(stack_->FifoPath());
  PlayUntilHeard(recorder);
  ASSERT_TRUE(WaitUntil([&] { return stack_->Streams() == 1; }, 5s));
  app_->Click(points::kStop);
  // Frames that reach the recorder after the click has been delivered.
  const std::size_t stoppedAt = recorder.FrameCount();
  EXPECT_TRUE(WaitUntil([&] { return stack_->Streams() == 0; }, 5s)) << "the stream was left open";
  WaitForTheSinkToSettle(recorder, kFramesPerSecond / 2);
  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t last = LastSoundingFrame(got);
  ASSERT_NE(last, kNotFound);
  const double afterStop = last > stoppedAt ? double(last - stoppedAt) / kFramesPerSecond : 0.0;
  RecordProperty("sound_after_stop_ms", std::to_string(afterStop * 1000));
  EXPECT_LT(afterStop, 0.100) << "sound went on after Stop";
  EXPECT_TRUE(app_->Proc().Running());
  CloseAndExpectExit(1.0);
}

// A stream wakes the program no more than its buffers need: the worker once
// for each block played (and a little), each sound thread about once for
// each request or period of its stack (1024 frames on PulseAudio, a
// 2048-frame quantum on PipeWire, 1024-frame periods on ALSA) and no more
// than twice that. A thread that wakes more spends the machine's time on
// nothing, which is what made some streams cost several times others.
TEST_F(SoundStackTest, PlayingWakesEachThreadNoMoreThanItsBuffersNeed) {
  FifoRecorder recorder(stack_->FifoPath());
  PlayUntilHeard(recorder);
  const int pid = app_->Proc().Pid();
  const std::map<int, ThreadWakeUps> before = OwnThreadWakeUps(pid);
  const std::size_t heardBefore = recorder.FrameCount();
  ASSERT_TRUE(recorder.WaitForFrames(heardBefore + 3 * kFramesPerSecond, 20s));
  const std::map<int, ThreadWakeUps> after = OwnThreadWakeUps(pid);
  const double seconds = double(recorder.FrameCount() - heardBefore) / kFramesPerSecond;

  std::map<std::string, double> perSecond;  // the most of the threads of one name
  for (const auto& [tid, then] : before) {
    const auto now = after.find(tid);
    if (now == after.end() || now->second.name != then.name) continue;
    double& rate = perSecond[then.name];
    rate = std::max(rate, double(now->second.count - then.count) / seconds);
  }
  ASSERT_TRUE(perSecond.count("siggen-worker")) << "the worker thread was not found by its name";
  ASSERT_GE(perSecond.size(), 2u) << "no sound thread of the stack's was found by its name";
  const double blocksPerSecond = double(kFramesPerSecond) / kBlockFrames;
  for (const auto& [name, rate] : perSecond) {
    RecordProperty(name + "_wakeups_per_s", std::to_string(rate));
    std::printf("%s: %s woke %.1f times a second\n", stack_->Name().c_str(), name.c_str(), rate);
    const double allowed = name == "siggen-worker" ? 3 * blocksPerSecond : 2.0 * kFramesPerSecond / 1024;
    EXPECT_LE(rate, allowed) << name << " woke " << rate << " times a second";
  }
  CloseAndExpectExit(1.0);
}

TEST_F(SoundStackTest, KilledServerIsReportedOnceAndTheWindowStillCloses) {
  {
    FifoRecorder recorder(stack_->FifoPath());
    PlayUntilHeard(recorder);
  }
  stack_->Kill();
  ExpectOneFailureMessage("device-lost-" + stack_->Name() + ".png");
  EXPECT_TRUE(WaitUntil([&] { return app_->Threads() <= idleThreads_; }, 3s))
      << app_->Threads() << " threads, " << idleThreads_ << " before playing";
  CloseAndExpectExit(1.0);
}

// A server frozen for a second comes back: that is a dropout, reported
// once on stderr as the window's journal line, and playback goes on with no
// failure box; only one that stays frozen has failed (below).
TEST_F(SoundStackTest, ServerFrozenForASecondIsOneDropoutAndPlaybackGoesOn) {
  if (stack_->ServerPids().empty())
    GTEST_SKIP() << "plain ALSA has no sound server to freeze";
  FifoRecorder recorder(stack_->FifoPath());
  PlayUntilHeard(recorder);
  ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kFramesPerSecond, 10s));
  stack_->Freeze();
  std::this_thread::sleep_for(1s);
  stack_->Thaw();
  // Sound again, and for two seconds more.
  const std::size_t thawed = recorder.FrameCount();
  ASSERT_TRUE(recorder.WaitForFrames(thawed + 2 * kFramesPerSecond, 20s)) << "playback did not go on";
  const std::vector<std::int16_t> got = recorder.Samples();
  EXPECT_NE(LastSoundingFrame(got), kNotFound);
  EXPECT_GT(LastSoundingFrame(got), thawed + kFramesPerSecond) << "the sink heard silence after the thaw";
  const auto dropoutLines = [&] { return LinesWith(app_->Log(), "dropout at ").size(); };
  EXPECT_TRUE(WaitUntil([&] { return dropoutLines() >= 1; }, 10s)) << "the dropout was not reported:\n"
                                                                   << app_->Log();
  // A second report of the same stall would come within a few blocks. A
  // frozen daemon's graph may catch up in more than one step, each a real
  // loss (PipeWire, on a busy or sanitized machine): the reports together
  // may not add up to more than the freeze, which a loss told twice would.
  ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + 3 * kBlockFrames, 10s));
  long lostFrames = 0;
  for (const std::string& line : LinesWith(app_->Log(), "dropout at ")) {
    const std::size_t open = line.find(" ms (");
    if (open != std::string::npos) lostFrames += std::atol(line.c_str() + open + 5);
  }
  EXPECT_GE(dropoutLines(), 1u) << app_->Log();
  EXPECT_LE(lostFrames, long(kFramesPerSecond + kBlockFrames)) << app_->Log();
  EXPECT_NE(app_->Log().find("lost on " + stack_->Name()), std::string::npos) << app_->Log();
  EXPECT_EQ(x11_->CountWindows(kMessageTitle), 0) << "a stall that the server came back from was shown as a failure";
  EXPECT_EQ(stack_->Streams(), 1);
  CloseAndExpectExit(1.0);
}

TEST_F(SoundStackTest, FrozenServerIsReportedAndNothingHangs) {
  {
    FifoRecorder recorder(stack_->FifoPath());
    PlayUntilHeard(recorder);
  }
  stack_->Freeze();
  ExpectOneFailureMessage("device-frozen-" + stack_->Name() + ".png");
  CloseAndExpectExit(1.0);
  stack_->Thaw();
  EXPECT_TRUE(WaitUntil([&] { return stack_->Streams() == 0; }, 10s))
      << "the stack kept the program's stream after it resumed";
}

TEST_F(SoundStackTest, FrozenServerDoesNotKeepSigtermFromEndingTheProgram) {
  {
    FifoRecorder recorder(stack_->FifoPath());
    PlayUntilHeard(recorder);
  }
  stack_->Freeze();
  const auto signalled = std::chrono::steady_clock::now();
  app_->Proc().Signal(SIGTERM);
  const std::optional<int> status = app_->Proc().Wait(5s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  stack_->Thaw();
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program while the server was frozen";
  EXPECT_EQ(*status, 0);
  EXPECT_LT(seconds, TimeBound(1.0));
  EXPECT_TRUE(WaitUntil([&] { return stack_->Streams() == 0; }, 10s));
}

TEST_F(SoundStackTest, AfterARestartPlayPlaysBitExactAgain) {
  {
    FifoRecorder recorder(stack_->FifoPath());
    PlayUntilHeard(recorder);
  }
  stack_->Kill();
  ExpectOneFailureMessage("device-lost-before-restart.png");
  ASSERT_TRUE(WaitUntil([&] { return app_->Threads() <= idleThreads_; }, 5s));
  stack_->Start();
  SettleSink(*stack_);

  FifoRecorder recorder(stack_->FifoPath());
  PlayUntilHeard(recorder);
  ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + 2 * kFramesPerSecond, 10s));
  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = StreamStart(got);
  ASSERT_NE(start, kNotFound);
  const std::size_t blocks = WholeBlocksFrom(got, start);
  ASSERT_GE(blocks, 8u);
  std::size_t first = 0;
  EXPECT_EQ(DifferingFrames(got, start, OfflineStream(blocks, kDefaults), &first), 0u)
      << "first differing frame " << first;
  EXPECT_EQ(stack_->Streams(), 1);
  CloseAndExpectExit(1.0);
}

}  // namespace
