// The Windows program's window under Wine, on a virtual display, driven
// with the mouse as a user would, playing through Windows' waveform audio
// into a private PulseAudio server's pipe sink: "Пуск" plays what the
// Linux build renders, sample for sample; a level changed is heard from a
// block boundary soon after; "Стоп" is silence soon after; closing the
// window while it plays ends the program. Without a sound server, or with
// one killed mid-play, the window says so in its box, once, and goes on;
// "Пуск" and "Стоп" clicked in quick succession leave nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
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

// The program's message box: its title is the application's, its text the
// window's one message.
constexpr const char* kBoxTitle = "Генератор сигнала";
constexpr const char* kDeviceMessage = "Ошибка аудиоустройства";
// What the window writes to stderr when a run's device fails.
constexpr const char* kFailedLine = "the audio output device failed";
// Wine's trace of each message box it makes (WINEDEBUG +msgbox), followed
// by the box's text as Wine writes UTF-16 in its traces.
constexpr const char* kBoxTrace = "MSGBOX_OnInit ";

// `utf8` as Wine's traces write a wide string: L"...", ASCII as it is,
// every other character of the Basic Multilingual Plane as \ and four hex
// digits.
std::string WineTraceText(const std::string& utf8) {
  std::string out = "L\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    std::uint32_t code = byte;
    std::size_t length = 1;
    if (byte >= 0xE0) {
      code = byte & 0x0Fu;
      length = 3;
    } else if (byte >= 0xC0) {
      code = byte & 0x1Fu;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += length;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\%04x", static_cast<unsigned>(code));
      out += hex;
    }
  }
  return out + "\"";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Waits, bounded, until the private server has no playback stream.
bool WaitForNoStream(const PulseServer& server, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (server.Streams() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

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
    // Wine's own settings, as for the command line's runs under Wine, and
    // its trace of each message box it shows.
    setenv("WINEDEBUG", "-all,+msgbox", 1);
    setenv("PULSE_LATENCY_MSEC", "200", 1);
  }
  void TearDown() override {
    unsetenv("WINEDLLOVERRIDES");
    fs::remove_all(dir_);
  }

  // Starts the program under Wine with `args` and finds its window.
  std::string Start(std::optional<Process>& process, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{SIGGEN_WINE, SIGGEN_WINDOWS_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    process.emplace(argv, (dir_ / "output.txt").string());
    return x11_->FindWindow("KORVEL", 60s);
  }

  // The program's message box, checked: it is there within `timeout`, the
  // only one, and says the window's message, as Wine's trace of the boxes
  // it made tells (X sees the title only). Then OK closes it. Empty when
  // it was so; else what was wrong.
  std::string MessageShownOnceAndClosed(std::chrono::milliseconds timeout) {
    const std::string box = x11_->FindWindow(kBoxTitle, timeout);
    if (box.empty()) return "no message box appeared";
    if (const int boxes = x11_->CountWindows(kBoxTitle); boxes != 1) return std::to_string(boxes) + " boxes at once";
    const std::string output = Output();
    if (output.find(kBoxTrace + WineTraceText(kDeviceMessage)) == std::string::npos)
      return "the box does not say the message: " + output;
    x11_->Keys(box, {"Return"});
    if (!x11_->WaitUntilGone(kBoxTitle, 10s)) return "OK did not close the box";
    return "";
  }

  // After the program has ended: how many boxes it showed in all.
  std::size_t BoxesShown() const { return Occurrences(Output(), kBoxTrace); }

  std::string Output() const { return ReadAll(dir_ / "output.txt"); }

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

// No device at "Пуск": the probe fails and the window says so in its box,
// once, without a worker; the window goes on and closes as usual.
TEST_F(WineWindowTest, SaysTheMessageWhenThereIsNoDevice) {
  struct Case {
    const char* name;
    // Makes the sound server unreachable; the window is already up when
    // `beforePlay` runs.
    std::function<void(std::optional<PulseServer>&, const fs::path&)> setUp, beforePlay;
  };
  const Case cases[] = {
      {"no server at PULSE_SERVER",
       [](std::optional<PulseServer>&, const fs::path& dir) {
         setenv("PULSE_SERVER", ("unix:" + (dir / "no-server").string()).c_str(), 1);
       },
       [](std::optional<PulseServer>&, const fs::path&) {}},
      {"the server stopped before Пуск", [](std::optional<PulseServer>& server, const fs::path&) { server.emplace(); },
       [](std::optional<PulseServer>& server, const fs::path&) { server->Kill(); }},
  };
  // Wine's ALSA and OSS drivers off (undone in TearDown): whatever cards
  // the machine has, the sound server is then the only way out.
  setenv("WINEDLLOVERRIDES", "winealsa.drv,wineoss.drv=d", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PulseServer> server;
    c.setUp(server, dir_);
    std::optional<Process> app;
    const std::string window = Start(app);
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    c.beforePlay(server, dir_);
    x11_->Click(window, kPlay[0], kPlay[1]);
    EXPECT_EQ(MessageShownOnceAndClosed(30s), "");
    x11_->Close(window);
    const std::optional<int> status = app->Wait(20s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*status, 0) << Output();
    EXPECT_EQ(BoxesShown(), 1u) << Output();
    // The probe's refusal is not a run's failure: the box alone says it.
    EXPECT_EQ(Occurrences(Output(), kFailedLine), 0u) << Output();
  }
}

// The sound server killed while the window plays: Windows hands no buffer
// back, the worker's own bound ends the run, and the window says so once;
// closing it then ends the program within a few seconds.
TEST_F(WineWindowTest, ASoundServerKilledMidPlayIsSaidOnceAndTheWindowCloses) {
  PulseServer server;
  FifoRecorder recorder(server.FifoPath());
  std::optional<Process> app;
  const std::string window = Start(app);
  ASSERT_FALSE(window.empty()) << "the window did not appear";
  x11_->Click(window, kPlay[0], kPlay[1]);
  ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond / 2, 20s)) << "nothing reached the sink";
  server.Kill();
  // The worker gives up 2 s after its last buffer came back.
  EXPECT_EQ(MessageShownOnceAndClosed(20s), "");
  const auto closed = std::chrono::steady_clock::now();
  x11_->Close(window);
  const std::optional<int> status = app->Wait(10s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
  EXPECT_EQ(*status, 0) << Output();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
  RecordProperty("ms_to_end_after_close", std::to_string(took.count()));
  std::cerr << "ended " << took.count() << " ms after its window was closed\n";
  EXPECT_EQ(BoxesShown(), 1u) << Output();
  EXPECT_EQ(Occurrences(Output(), kFailedLine), 1u) << Output();
}

// "Пуск" and "Стоп" clicked in quick succession: the window keeps up, no
// stream is left behind, and the next "Пуск" plays the Linux render from
// its first frame.
TEST_F(WineWindowTest, FiftyQuickPlayStopCyclesLeaveItPlayingAsTheLinuxRender) {
  constexpr int kCycles = 50;
  PulseServer server;
  FifoRecorder recorder(server.FifoPath());
  std::optional<Process> app;
  const std::string window = Start(app);
  ASSERT_FALSE(window.empty()) << "the window did not appear";
  const auto cyclesBegan = std::chrono::steady_clock::now();
  for (int cycle = 1; cycle < kCycles; ++cycle) {
    x11_->Click(window, kPlay[0], kPlay[1]);
    x11_->Click(window, kStop[0], kStop[1]);
  }
  const auto cycling =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cyclesBegan);
  RecordProperty("ms_per_cycle", std::to_string(cycling.count() / (kCycles - 1)));
  std::cerr << kCycles - 1 << " cycles clicked in " << cycling.count() << " ms\n";
  ASSERT_TRUE(WaitForNoStream(server, 20s)) << "a stream was left after " << kCycles - 1 << " cycles";
  ASSERT_EQ(x11_->CountWindows(kBoxTitle), 0) << "a message box came up";
  const std::vector<std::int16_t> expected = LinuxRender(dir_, 20000, "2");
  ASSERT_EQ(expected.size(), 2 * 2 * kFramesPerSecond) << "the Linux render failed";

  // One last cycle, heard: 2 s from the stream's first frame, every frame.
  // A busy machine may lose a stretch at Wine's side of the server, which
  // the program cannot see: it fails when a second play fails as well.
  const auto playedAsLinux = [&]() -> std::string {
    // What the sink wrote before the last stream went (a pipe's worth at
    // most) is past once a second more has come.
    const std::size_t quiet = recorder.FrameCount() + kFramesPerSecond;
    if (!recorder.WaitForFrames(quiet, 20s)) return "the sink stopped";
    x11_->Click(window, kPlay[0], kPlay[1]);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::size_t first = testsupport::kNotFound;
    while (first == testsupport::kNotFound && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      first = testsupport::FirstSoundingFrame(recorder.Samples(), quiet);
    }
    if (first == testsupport::kNotFound) return "nothing was heard after the last Пуск";
    // The stream opens with frame (0, 0), the sine's phase zero.
    const std::size_t start = first - 1;
    if (!recorder.WaitForFrames(start + 2 * kFramesPerSecond, 20s)) return "the sink stopped";
    x11_->Click(window, kStop[0], kStop[1]);
    if (const std::size_t differing = testsupport::DifferingFrames(recorder.Samples(), start, expected); differing != 0)
      return std::to_string(differing) + " frames differ from the Linux render";
    return "";
  };
  std::string why = playedAsLinux();
  if (!why.empty()) {
    std::cerr << "first play after the cycles: " << why << "; played again\n";
    ASSERT_TRUE(WaitForNoStream(server, 20s)) << "a stream was left after Стоп";
    why = playedAsLinux();
  }
  EXPECT_EQ(why, "");
  EXPECT_TRUE(WaitForNoStream(server, 20s)) << "a stream was left after the last Стоп";
  x11_->Close(window);
  const std::optional<int> status = app->Wait(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
  EXPECT_EQ(*status, 0) << Output();
  EXPECT_EQ(BoxesShown(), 0u) << Output();
}

}  // namespace
