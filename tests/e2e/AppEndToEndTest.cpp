// The real program under a virtual display, driven with the mouse as a user
// would, playing into a private sound server whose output is recorded and
// compared with offline synthesis sample for sample.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "support/AppSessionTest.h"
#include "support/AppUnderTest.h"
#include "support/FifoRecorder.h"
#include "support/OfflineSignal.h"
#include "support/PulseServer.h"
#include "support/Wait.h"
#include "support/X11Session.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace points = testsupport::window_points;

constexpr std::size_t kFramesPerSecond = 44100;

// Both channels a 1000 Hz sine at 20000, the left level switched to
// `newLevel` from block `changeAt` on.
std::vector<std::int16_t> Offline(std::size_t blocks, std::size_t changeAt, std::int32_t newLevel) {
  return OfflineStream(blocks, [=](std::size_t b) {
    return StereoSettings{{Sine, 1000, b >= changeAt ? newLevel : 20000}, {Sine, 1000, 20000}};
  });
}

class AppEndToEndTest : public AppSessionTest {
 protected:
  void SetUp() override {
    AppSessionTest::SetUp();
    StartApp();
  }
};

TEST_F(AppEndToEndTest, PlaysWhatTheControlsSayFollowsAChangeAndClosesCleanly) {
  x11_->Screenshot(app_->Window(), std::string(SIGGEN_ARTIFACT_DIR) + "/window.png");
  FifoRecorder recorder(stack_->FifoPath());
  app_->Click(points::kPlay);
  const std::size_t sounding = recorder.WaitForSound(10s);
  ASSERT_NE(sounding, SIZE_MAX) << "nothing reached the sink";
  ASSERT_TRUE(recorder.WaitForFrames(sounding + 2 * kFramesPerSecond, 10s));
  // One level step up on the left: 20000 -> 20200.
  app_->Click(points::kLeftLevelUp);
  const std::size_t mark = recorder.FrameCount();
  ASSERT_TRUE(recorder.WaitForFrames(mark + kFramesPerSecond, 10s));
  ASSERT_EQ(stack_->Streams(), 1);

  const std::vector<std::int16_t> got = recorder.Samples();
  // The stream opens with frame (0, 0), the sine's phase zero on both
  // channels; the first frame that sounds is its frame 1.
  const std::size_t first = FirstSoundingFrame(got);
  ASSERT_NE(first, kNotFound) << "nothing reached the sink";
  const std::size_t start = first - 1;
  const std::size_t blocks = WholeBlocksFrom(got, start);
  std::size_t changed = 0;
  ASSERT_NE(DifferingFrames(got, start, Offline(blocks, SIZE_MAX, 0), &changed), 0u)
      << "the level change never arrived";
  ASSERT_GE(changed, kFramesPerSecond) << "the first second differs from a 1000 Hz sine at 20000";
  ASSERT_EQ(changed % kBlockFrames, 0u) << "a change takes effect at a block boundary";
  EXPECT_EQ(DifferingFrames(got, start, Offline(blocks, changed / kBlockFrames, 20200)), 0u)
      << "after the change at block " << changed / kBlockFrames;

  // Closing the window while it plays ends the program promptly and
  // leaves no stream on the server.
  CloseAndExpectExit(2.0);
  EXPECT_TRUE(WaitUntil([] { return stack_->Streams() == 0; }, 2s));
}

TEST_F(AppEndToEndTest, StopButtonEndsTheSoundAndReleasesTheStream) {
  FifoRecorder recorder(stack_->FifoPath());
  app_->Click(points::kPlay);
  ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond, 10s)) << "nothing reached the sink";
  ASSERT_TRUE(WaitUntil([] { return stack_->Streams() == 1; }, 2s));
  app_->Click(points::kStop);
  EXPECT_TRUE(WaitUntil([] { return stack_->Streams() == 0; }, 2s));
  EXPECT_TRUE(app_->Proc().Running()) << "Stop must not end the program";
  app_->Close();
  EXPECT_TRUE(app_->Proc().Wait(5s).has_value());
}

TEST_F(AppEndToEndTest, TerminationSignalEndsTheProgramAsClosingDoes) {
  FifoRecorder recorder(stack_->FifoPath());
  app_->Click(points::kPlay);
  ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond / 2, 10s)) << "nothing reached the sink";
  app_->Proc().Signal(SIGTERM);
  const std::optional<int> status = app_->Proc().Wait(5s);
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(WaitUntil([] { return stack_->Streams() == 0; }, 2s));
}

// `signal-generator` has no Qt: the window is shown by the program with Qt,
// which takes over the very process the user started (so its signals and
// exit status are the ones above), not by a child of it.
TEST_F(AppEndToEndTest, TheProcessStartedShowsTheWindowWithQt) {
  const std::string proc = "/proc/" + std::to_string(app_->Proc().Pid());
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/exe", ec).filename(), "signal-generator-qt") << ec.message();
  std::ifstream maps(proc + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_NE(mapped.find("libQt6Widgets"), std::string::npos);
  CloseAndExpectExit(2.0);
}

// The longest run of one sounding value on the left channel from `from`
// on: a meander at the lowest frequency the window lets through (20 Hz, as
// "44" on the way to "44100" is) holds a value for half its period, 1102.5
// frames; DC or infrasound holds it longer. Silence is no such run: a busy machine may lose a real frame, and
// the sink then writes zeros.
std::size_t LongestHeldLeftSample(const std::vector<std::int16_t>& stereo, std::size_t from) {
  std::size_t longest = 0, run = 0;
  for (std::size_t f = from; 2 * f < stereo.size(); ++f) {
    if (stereo[2 * f] == 0) {
      run = 0;
      continue;
    }
    run = run > 0 && stereo[2 * f] == stereo[2 * f - 2] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// Typing in a frequency field as a user does, and what reaches the sink:
// no keystroke on the way to a number puts DC or infrasound on the output.
class TypedFrequencyTest : public AppSessionTest {};

TEST_F(TypedFrequencyTest, NoKeystrokeOnTheWayToANumberReachesTheSinkAsDc) {
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  app_ = std::make_unique<AppUnderTest>(*x11_, "app-" + name + ".log",
                                        std::vector<std::string>{"-l", "meander,1000,20000", "-r", "silence", "-p"});
  ASSERT_TRUE(app_->HasWindow());
  FifoRecorder recorder(stack_->FifoPath());
  ASSERT_NE(recorder.WaitForSound(10s), SIZE_MAX) << "nothing reached the sink";
  struct Step {
    const char* what;
    std::function<void()> keys;
  };
  const Step steps[] = {
      {"Home, Delete: the field reads 000", [&] { app_->Keys({"Home", "Delete"}); }},
      {"150 typed over the text", [&] { app_->Keys({"ctrl+a"}); app_->Type("150"); }},
      {"the field emptied", [&] { app_->Keys({"ctrl+a", "BackSpace"}); }},
      {"-50 typed", [&] { app_->Type("-50"); }},
      {"44100 typed over it", [&] { app_->Keys({"ctrl+a"}); app_->Type("44100"); }},
  };
  app_->Click(points::kLeftFrequency);
  for (const Step& step : steps) {
    const std::size_t mark = recorder.FrameCount();
    step.keys();
    // Two blocks after the last key: every value typed has been played.
    ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + 3 * kBlockFrames, 10s)) << step.what;
    const std::vector<std::int16_t> got = recorder.Samples();
    EXPECT_LE(LongestHeldLeftSample(got, mark), 1103u) << step.what << ": the left channel held one value";
    for (std::size_t f = mark; 2 * f < got.size(); ++f) {
      ASSERT_TRUE(got[2 * f] == 20000 || got[2 * f] == -20000 || (got[2 * f] == 0 && got[2 * f + 1] == 0))
          << step.what << ": frame " << f << " is " << got[2 * f];
      ASSERT_EQ(got[2 * f + 1], 0) << step.what << ": frame " << f;
    }
  }
  CloseAndExpectExit(2.0);
}

}  // namespace
