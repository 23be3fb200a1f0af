// The real program under a virtual display, driven with the mouse as a user
// would, playing into a private sound server whose output is recorded and
// compared with offline synthesis sample for sample.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"
#include "support/FifoRecorder.h"
#include "support/Process.h"
#include "support/PulseServer.h"
#include "support/X11Session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FifoRecorder;
using testsupport::Process;
using testsupport::PulseServer;
using testsupport::X11Session;

constexpr std::size_t kFramesPerSecond = 44100;
const std::string kWindowTitle = "Разработка для проекта KORVEL";

// Points of the window's client area, from its design.
constexpr int kPlayX = 56 + 44, kPlayY = 208 + 12;
constexpr int kStopX = 312 + 44, kStopY = 208 + 12;
// The up arrow of the left level field: right edge of seLLev, upper half.
constexpr int kLeftLevelUpX = 8 + 120 + 73 - 9, kLeftLevelUpY = 16 + 136 + 6;

// Offline: both channels a 1000 Hz sine, the left level switched from
// `level` to `newLevel` from block `changeAt` on.
std::vector<std::int16_t> Offline(std::size_t blocks, std::int32_t level, std::size_t changeAt,
                                  std::int32_t newLevel) {
  std::vector<std::int16_t> out(blocks * kBlockSamples), l(kBlockFrames), r(kBlockFrames);
  double lc = 0.0, rc = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    GenerateSignal(l.data(), Sine, 1000, b >= changeAt ? newLevel : level, kBlockSamples, lc);
    GenerateSignal(r.data(), Sine, 1000, 20000, kBlockSamples, rc);
    InterleaveChannels(out.data() + b * kBlockSamples, l.data(), r.data(), kBlockSamples);
  }
  return out;
}

std::size_t FirstSoundingFrame(const std::vector<std::int16_t>& s) {
  for (std::size_t f = 0; 2 * f + 1 < s.size(); ++f)
    if (s[2 * f] != 0 || s[2 * f + 1] != 0) return f;
  return std::string::npos;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class AppEndToEndTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pulse_ = std::make_unique<PulseServer>();
    x11_ = std::make_unique<X11Session>();
  }
  static void TearDownTestSuite() {
    x11_.reset();
    pulse_.reset();
  }
  void SetUp() override {
    if (!pulse_->Running()) pulse_->Start();
    app_ = Process({SIGGEN_APP_PATH}, std::string(SIGGEN_ARTIFACT_DIR) + "/app-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name() +
                                          ".log");
    window_ = x11_->FindWindow(kWindowTitle, 10s);
    ASSERT_FALSE(window_.empty()) << "the window did not appear";
  }
  static std::unique_ptr<PulseServer> pulse_;
  static std::unique_ptr<X11Session> x11_;
  Process app_;
  std::string window_;
};
std::unique_ptr<PulseServer> AppEndToEndTest::pulse_;
std::unique_ptr<X11Session> AppEndToEndTest::x11_;

TEST_F(AppEndToEndTest, PlaysWhatTheControlsSayFollowsAChangeAndClosesCleanly) {
  x11_->Screenshot(window_, std::string(SIGGEN_ARTIFACT_DIR) + "/window.png");
  FifoRecorder recorder(pulse_->FifoPath());
  x11_->Click(window_, kPlayX, kPlayY);
  ASSERT_TRUE(recorder.WaitForFrames(2 * kFramesPerSecond, 10s));
  // One level step up on the left: 20000 -> 20200.
  x11_->Click(window_, kLeftLevelUpX, kLeftLevelUpY);
  const std::size_t mark = recorder.FrameCount();
  ASSERT_TRUE(recorder.WaitForFrames(mark + kFramesPerSecond, 10s));
  ASSERT_EQ(pulse_->SinkInputs(), 1);

  const std::vector<std::int16_t> got = recorder.Samples();
  // The stream opens with frame (0, 0), the sine's phase zero on both
  // channels; the first frame that sounds is its frame 1.
  const std::size_t first = FirstSoundingFrame(got);
  ASSERT_NE(first, std::string::npos) << "nothing reached the sink";
  const std::size_t start = first - 1;
  const std::size_t frames = got.size() / 2 - start;
  const std::vector<std::int16_t> unchanged = Offline(frames / kBlockFrames + 1, 20000, SIZE_MAX, 0);
  std::size_t changed = 0;
  while (changed < frames && got[2 * (start + changed)] == unchanged[2 * changed] &&
         got[2 * (start + changed) + 1] == unchanged[2 * changed + 1])
    ++changed;
  ASSERT_GE(changed, kFramesPerSecond) << "the first second differs from a 1000 Hz sine at 20000";
  ASSERT_LT(changed, frames) << "the level change never arrived";
  ASSERT_EQ(changed % kBlockFrames, 0u) << "a change takes effect at a block boundary";
  const std::size_t block = changed / kBlockFrames;
  const std::size_t whole = (frames / kBlockFrames) * kBlockFrames;
  const std::vector<std::int16_t> want = Offline(whole / kBlockFrames, 20000, block, 20200);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < 2 * whole; ++i) mismatches += got[2 * start + i] != want[i];
  EXPECT_EQ(mismatches, 0u) << "after the change at block " << block;

  // Closing the window while it plays ends the program promptly and
  // leaves no stream on the server.
  const auto closing = std::chrono::steady_clock::now();
  x11_->Close(window_);
  const std::optional<int> status = app_.Wait(5s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
  EXPECT_EQ(*status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  EXPECT_LT(seconds, 2.0);
  EXPECT_TRUE(WaitFor([] { return pulse_->SinkInputs() == 0; }, 2s));
  RecordProperty("close_to_exit_seconds", std::to_string(seconds));
}

TEST_F(AppEndToEndTest, StopButtonEndsTheSoundAndReleasesTheStream) {
  FifoRecorder recorder(pulse_->FifoPath());
  x11_->Click(window_, kPlayX, kPlayY);
  ASSERT_TRUE(recorder.WaitForFrames(kFramesPerSecond, 10s));
  ASSERT_TRUE(WaitFor([] { return pulse_->SinkInputs() == 1; }, 2s));
  x11_->Click(window_, kStopX, kStopY);
  EXPECT_TRUE(WaitFor([] { return pulse_->SinkInputs() == 0; }, 2s));
  EXPECT_TRUE(app_.Running()) << "Stop must not end the program";
  x11_->Close(window_);
  EXPECT_TRUE(app_.Wait(5s).has_value());
}

TEST_F(AppEndToEndTest, TerminationSignalEndsTheProgramAsClosingDoes) {
  FifoRecorder recorder(pulse_->FifoPath());
  x11_->Click(window_, kPlayX, kPlayY);
  ASSERT_TRUE(recorder.WaitForFrames(kFramesPerSecond / 2, 10s));
  for (const int sig : {SIGTERM}) app_.Signal(sig);
  const std::optional<int> status = app_.Wait(5s);
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(WaitFor([] { return pulse_->SinkInputs() == 0; }, 2s));
}

TEST_F(AppEndToEndTest, PlayWithoutASoundServerShowsTheMessage) {
  pulse_->Kill();
  x11_->Click(window_, kPlayX, kPlayY);
  const std::string box = x11_->FindWindow("Генератор сигнала", 10s);
  ASSERT_FALSE(box.empty()) << "no message box";
  x11_->Screenshot(box, std::string(SIGGEN_ARTIFACT_DIR) + "/no-device.png");
  EXPECT_TRUE(app_.Running());
  x11_->Close(box);
  x11_->Close(window_);
  EXPECT_TRUE(app_.Wait(5s).has_value());
}

}  // namespace
