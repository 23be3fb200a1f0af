// The Windows program's window under Wine, on a virtual display, driven
// with the mouse as a user would, playing through Windows' waveform audio
// into a private PulseAudio server's pipe sink: "Пуск" plays what the
// Linux build renders, sample for sample; a level changed is heard from a
// block boundary soon after; "Стоп" is silence soon after; closing the
// window while it plays ends the program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "signal/BlockFormat.h"
#include "support/FifoRecorder.h"
#include "support/OfflineSignal.h"
#include "support/Process.h"
#include "support/PulseServer.h"
#include "support/SoundFileSamples.h"
#include "support/X11Session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FifoRecorder;
using testsupport::Process;
using testsupport::PulseServer;
using testsupport::X11Session;

constexpr std::size_t kFramesPerSecond = 44100;
// What Wine keeps at the sound server (PULSE_LATENCY_MSEC below): frames
// the program has handed on and the sink has not yet written.
constexpr std::size_t kWineLatencyFrames = kFramesPerSecond / 5;

// Points of the client area, from the window's design.
constexpr int kPlay[2] = {56 + 44, 208 + 12};
constexpr int kStop[2] = {312 + 44, 208 + 12};
// The up arrow of the left level field, inside its right edge.
constexpr int kLeftLevelUp[2] = {8 + 120 + 73 - 9, 16 + 136 + 6};

// The Linux build's render of the channels `channels` (-l/-r options) for
// `seconds`, as 16-bit stereo.
std::vector<std::int16_t> LinuxRender(const fs::path& dir, const std::vector<std::string>& channels,
                                      const std::string& seconds) {
  const fs::path file = dir / "linux.wav";
  std::vector<std::string> args{SIGGEN_APP_PATH, "-d", seconds, "-o", file.string()};
  args.insert(args.end(), channels.begin(), channels.end());
  Process render(args, (dir / "render.txt").string());
  if (render.Wait(60s) != std::optional<int>(0)) return {};
  SF_INFO info;
  const std::vector<std::int32_t> samples = testsupport::ReadSamples(file, info);
  fs::remove(file);
  std::vector<std::int16_t> shorts(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) shorts[i] = static_cast<std::int16_t>(samples[i] >> 16);
  return shorts;
}

std::vector<std::int16_t> LinuxRender(const fs::path& dir, int leftLevel, const std::string& seconds) {
  return LinuxRender(dir, {"-l", "sine,1000," + std::to_string(leftLevel), "-r", "sine,1000,20000"}, seconds);
}

// Wine's server outlives its last program by a few seconds, and with it
// the desktop process, which draws on the display it was started with (or
// on none, after a console program): a window opens on our display only
// under a server started on it. Waits, bounded, for the prefix's server to
// end; another user of the prefix may keep it up, and then the window's
// absence says so.
void WaitForWineServerToEnd() {
  Process wait({SIGGEN_WINESERVER, "-w"}, "/dev/null");
  if (!wait.Wait(30s)) wait.Kill();
}

class WineWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WaitForWineServerToEnd();
    x11_ = new X11Session();
  }
  static void TearDownTestSuite() {
    // Before the display goes, so no later program inherits a desktop on it.
    WaitForWineServerToEnd();
    delete x11_;
    x11_ = nullptr;
  }
  void SetUp() override {
    char dir[] = "/tmp/siggen-wine-window-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Wine's own settings, as for the command line's runs under Wine.
    setenv("WINEDEBUG", "-all", 1);
    setenv("PULSE_LATENCY_MSEC", "200", 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts the program under Wine with `args` and finds its window.
  std::string Start(std::optional<Process>& process, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{SIGGEN_WINE, SIGGEN_WINDOWS_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    process.emplace(argv, (dir_ / "output.txt").string());
    return x11_->FindWindow("KORVEL", 60s);
  }

  static inline X11Session* x11_ = nullptr;
  fs::path dir_;
};

TEST_F(WineWindowTest, PlaysTheLinuxRenderFollowsALevelAndStops) {
  PulseServer server;
  FifoRecorder recorder(server.FifoPath());
  std::optional<Process> app;
  const std::string window = Start(app);
  ASSERT_FALSE(window.empty()) << "the window did not appear";
  x11_->Screenshot(window, std::string(SIGGEN_ARTIFACT_DIR) + "/wine-window.png");

  x11_->Click(window, kPlay[0], kPlay[1]);
  const std::size_t sounding = recorder.WaitForSound(20s);
  ASSERT_NE(sounding, SIZE_MAX) << "nothing reached the sink";
  ASSERT_TRUE(recorder.WaitForFrames(sounding + 2 * kFramesPerSecond, 20s));
  // One level step up on the left: 20000 -> 20200.
  x11_->Click(window, kLeftLevelUp[0], kLeftLevelUp[1]);
  const std::size_t levelClicked = recorder.FrameCount();
  ASSERT_TRUE(recorder.WaitForFrames(levelClicked + kFramesPerSecond, 20s));
  x11_->Click(window, kStop[0], kStop[1]);
  const std::size_t stopClicked = recorder.FrameCount();
  ASSERT_TRUE(recorder.WaitForFrames(stopClicked + kFramesPerSecond, 20s));
  EXPECT_TRUE(app->Running()) << "Stop must not end the program";

  const std::vector<std::int16_t> got = recorder.Samples();
  // The stream opens with frame (0, 0), the sine's phase zero on both
  // channels; the first frame that sounds is its frame 1.
  const std::size_t first = testsupport::FirstSoundingFrame(got);
  ASSERT_NE(first, testsupport::kNotFound);
  const std::size_t start = first - 1;
  const std::size_t last = testsupport::LastSoundingFrame(got);
  const std::size_t played = last + 1 - start;
  const std::string seconds = std::to_string(played / kFramesPerSecond + 2);
  std::vector<std::int16_t> before = LinuxRender(dir_, 20000, seconds), after = LinuxRender(dir_, 20200, seconds);
  ASSERT_GE(before.size(), 2 * played) << "the Linux render failed";
  ASSERT_GE(after.size(), 2 * played);
  before.resize(2 * played);
  after.resize(2 * played);

  std::size_t changed = 0;
  ASSERT_NE(testsupport::DifferingFrames(got, start, before, &changed), 0u) << "the level change never arrived";
  ASSERT_GE(changed, 2 * kFramesPerSecond) << "the first two seconds differ from the Linux render";
  ASSERT_EQ(changed % kBlockFrames, 0u) << "a change takes effect at a block boundary";
  std::vector<std::int16_t> expected(before.begin(), before.begin() + 2 * changed);
  expected.insert(expected.end(), after.begin() + 2 * changed, after.end());
  EXPECT_EQ(testsupport::DifferingFrames(got, start, expected), 0u) << "after the change at block " << changed / kBlockFrames;

  // When the click came the sink was writing frame `levelClicked`; the
  // worker had at most its two buffers queued and Wine its own latency
  // behind them: the next block synthesised, the first at the new level,
  // is heard within two blocks of what Wine had.
  const std::size_t heardAt = start + changed;
  EXPECT_LE(heardAt, levelClicked + kWineLatencyFrames + 2 * kBlockFrames)
      << "the new level was heard " << (heardAt - levelClicked) << " frames after the click";
  RecordProperty("level_heard_frames_after_click", std::to_string(heardAt - levelClicked));
  // "Стоп" resets the device: what was queued is dropped.
  EXPECT_LE(last, stopClicked + kFramesPerSecond / 10) << "sound went on " << (last - stopClicked) << " frames after Stop";
  RecordProperty("sound_frames_after_stop", std::to_string(last - stopClicked));
  std::cerr << "level heard " << (heardAt - levelClicked) << " frames after its click; sound " << (long(last) - long(stopClicked))
            << " frames after Stop's\n";

  x11_->Close(window);
  EXPECT_TRUE(app->Wait(20s).has_value()) << "the program did not end after its window was closed";
}

TEST_F(WineWindowTest, ClosingTheWindowWhilePlayingEndsTheProgram) {
  PulseServer server;
  FifoRecorder recorder(server.FifoPath());
  std::optional<Process> app;
  const std::string window = Start(app);
  ASSERT_FALSE(window.empty()) << "the window did not appear";
  x11_->Click(window, kPlay[0], kPlay[1]);
  ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond, 20s)) << "nothing reached the sink";
  ASSERT_EQ(server.Streams(), 1);
  x11_->Close(window);
  const std::optional<int> status = app->Wait(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(server.Streams(), 0) << "a stream was left on the server";
}

// Options set the window's controls and -p presses "Пуск" once it shows:
// what is heard is the Linux render of the same options.
TEST_F(WineWindowTest, OptionsSetTheControlsAndPlayStartsAsTheLinuxRender) {
  PulseServer server;
  FifoRecorder recorder(server.FifoPath());
  const std::vector<std::string> channels{"-l", "meander,440,15000", "-r", "sine,2500,30000"};
  std::vector<std::string> args = channels;
  args.push_back("-p");
  std::optional<Process> app;
  const std::string window = Start(app, args);
  ASSERT_FALSE(window.empty()) << "the window did not appear";
  const std::size_t sounding = recorder.WaitForSound(20s);
  ASSERT_NE(sounding, SIZE_MAX) << "-p played nothing";
  ASSERT_TRUE(recorder.WaitForFrames(sounding + 2 * kFramesPerSecond, 20s));
  const std::vector<std::int16_t> got = recorder.Samples();
  // The meander's first frame sounds: the stream starts where sound does.
  const std::size_t start = testsupport::FirstSoundingFrame(got);
  std::vector<std::int16_t> expected = LinuxRender(dir_, channels, "2");
  ASSERT_EQ(expected.size(), 2 * 2 * kFramesPerSecond) << "the Linux render failed";
  EXPECT_EQ(testsupport::DifferingFrames(got, start, expected), 0u);
  x11_->Close(window);
  const std::optional<int> status = app->Wait(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
  EXPECT_EQ(*status, 0);
}

}  // namespace
