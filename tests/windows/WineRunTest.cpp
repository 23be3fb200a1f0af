// The Windows program, cross-built and run under Wine: played through
// Windows' waveform audio into a private PulseAudio server's pipe sink it
// is the stream the worker makes, every sample, to the last; rendered, it
// is the Linux build's file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "support/FifoRecorder.h"
#include "support/OfflineSignal.h"
#include "support/Process.h"
#include "support/PulseServer.h"
#include "support/SoundFileSamples.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FifoRecorder;
using testsupport::Process;
using testsupport::PulseServer;
using testsupport::StereoSettings;

struct Finished {
  std::optional<int> status;  // none: it did not end in time
  std::string output;         // stdout and stderr together
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `argv` in `dir` (the program under Wine, or the Linux one) to its
// end, at most `timeout`.
Finished RunToEnd(const std::vector<std::string>& argv, const fs::path& dir, std::chrono::seconds timeout) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  Process process(argv, (dir / "output.txt").string());
  fs::current_path(before);
  Finished finished{process.Wait(timeout), ""};
  if (!finished.status) process.Kill();
  finished.output = ReadAll(dir / "output.txt");
  fs::remove(dir / "output.txt");
  return finished;
}

std::vector<std::string> UnderWine(std::vector<std::string> args) {
  args.insert(args.begin(), {SIGGEN_WINE, SIGGEN_WINDOWS_PROGRAM});
  return args;
}

class WineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/siggen-wine-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Wine's own settings, not the program's: nothing of Wine's on stderr,
    // and 200 ms kept at the sound server, where Wine's default 10 ms
    // lets a busy machine insert silence the program cannot see.
    setenv("WINEDEBUG", "-all", 1);
    setenv("PULSE_LATENCY_MSEC", "200", 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

std::vector<std::string> ChannelArgs(const StereoSettings& s) {
  const auto channel = [](const testsupport::ChannelSettings& c) {
    const char* kind = c.kind == Silence ? "silence" : c.kind == Sine ? "sine" : "meander";
    return std::string(kind) + "," + std::to_string(c.frequency) + "," + std::to_string(c.level);
  };
  return {"-l", channel(s.left), "-r", channel(s.right)};
}

// One play, checked at the sink: the first sound where the stream's first
// sound is, then every frame of it, then silence. Empty when it was so;
// else what differed.
std::string PlayedAsMade(const PulseServer& server, const StereoSettings& settings, const std::string& seconds,
                         std::size_t frames, const fs::path& dir) {
  FifoRecorder recorder(server.FifoPath());
  std::vector<std::string> args = {"-n", "-d", seconds};
  const std::vector<std::string> channels = ChannelArgs(settings);
  args.insert(args.end(), channels.begin(), channels.end());
  const Finished run = RunToEnd(UnderWine(args), dir, std::chrono::seconds(60));
  if (!run.status) return "the program did not end: " + run.output;
  if (*run.status != 0) return "status " + std::to_string(*run.status) + ": " + run.output;
  std::vector<std::int16_t> expected =
      testsupport::OfflineStream(frames / static_cast<std::size_t>(kBlockFrames) + 1, settings);
  expected.resize(2 * frames);
  // The sink writes on at its pace: what was played is all there once a
  // block of silence has followed it (bounded).
  const std::size_t expectedStart = testsupport::FirstSoundingFrame(expected);
  const std::size_t start = recorder.WaitForSound(std::chrono::seconds(5));
  if (start == SIZE_MAX) return "nothing was heard";
  if (start < expectedStart) return "sound before the stream's first";
  const std::size_t first = start - expectedStart;
  recorder.WaitForFrames(first + frames + kBlockFrames, std::chrono::seconds(10));
  const std::vector<std::int16_t> recorded = recorder.Samples();
  std::size_t differing = 0;
  for (std::size_t k = 0; k < frames; ++k) {
    const std::size_t at = 2 * (first + k);
    if (at + 1 >= recorded.size() || recorded[at] != expected[2 * k] || recorded[at + 1] != expected[2 * k + 1])
      ++differing;
  }
  if (differing != 0) return std::to_string(differing) + " of " + std::to_string(frames) + " frames differ";
  const std::size_t after = testsupport::FirstSoundingFrame(recorded, first + frames);
  if (after != std::string::npos && after < first + frames + kBlockFrames)
    return "sound after the stream's end at frame " + std::to_string(after - first);
  return "";
}

TEST_F(WineRunTest, PlaysThroughWaveOutEverySampleToTheLast) {
  PulseServer server;
  struct Case {
    StereoSettings settings;
    std::string seconds;
    std::size_t frames;
  };
  const Case cases[] = {
      // Several blocks, both kinds at once.
      {{{Sine, 1000, 20000}, {Meander, 440, 15000}}, "2", 88200},
      // Less than one block, a silent channel and the full scale: the
      // drain alone plays it, and its tail must be heard before the close.
      {{{Silence, 1000, 0}, {Sine, 100, 32767}}, "0.5", 22050},
  };
  for (const Case& c : cases) {
    // A busy machine may still lose a stretch at Wine's side of the
    // server now and then, which the program cannot see: a case counts
    // as failed when a second play fails as well.
    std::string why = PlayedAsMade(server, c.settings, c.seconds, c.frames, dir_);
    if (!why.empty()) {
      std::cerr << "first play of -d " << c.seconds << ": " << why << "; played again\n";
      why = PlayedAsMade(server, c.settings, c.seconds, c.frames, dir_);
    }
    EXPECT_EQ(why, "") << "-d " << c.seconds;
  }
}

TEST_F(WineRunTest, ListsTheSinksAsWaveOutDevicesAndPlaysTheOneNamed) {
  PulseServer server;
  const Finished list = RunToEnd(UnderWine({"-L"}), dir_, std::chrono::seconds(30));
  ASSERT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("(Windows waveform audio, default)"), std::string::npos) << list.output;
  // Wine names each sink by its description, cut to waveOut's 31
  // characters; the pipe sink's begins with its kind.
  std::istringstream lines(list.output);
  std::string line, pipeSink;
  while (std::getline(lines, line))
    if (line.rfind("Unix FIFO sink", 0) == 0) pipeSink = line.substr(0, line.find('\r'));  // CRLF on Windows
  ASSERT_FALSE(pipeSink.empty()) << list.output;
  {
    FifoRecorder recorder(server.FifoPath());
    const Finished named = RunToEnd(UnderWine({"-n", "-d", "0.5", "-D", pipeSink}), dir_, std::chrono::seconds(30));
    EXPECT_EQ(named.status, 0) << named.output;
    EXPECT_NE(named.output.find("Windows waveform audio device " + pipeSink), std::string::npos) << named.output;
    EXPECT_NE(recorder.WaitForSound(std::chrono::seconds(5)), SIZE_MAX) << "nothing reached the named sink";
  }
  const Finished unknown = RunToEnd(UnderWine({"-n", "-d", "1", "-D", "no such device"}), dir_, std::chrono::seconds(30));
  EXPECT_EQ(unknown.status, 2) << unknown.output;
  EXPECT_NE(unknown.output.find("--device: no output device 'no such device'"), std::string::npos) << unknown.output;
}

// Wine hands a SIGINT to a console program as Ctrl+C: the run ends as it
// does on Linux, with the status of Linux.
TEST_F(WineRunTest, CtrlCEndsARunAsSigintDoesOnLinux) {
  PulseServer server;
  struct Case {
    std::vector<std::string> args;
    bool plays;  // to the sink, else WAV to standard output (the log)
    int status;
  };
  const Case cases[] = {
      {{"-n"}, true, 0},                      // no end of its own: the stop is its end
      {{"-n", "-d", "100"}, true, 130},       // cut short
      {{"-d", "100000", "-o", "-"}, false, 130},
  };
  for (const Case& c : cases) {
    FifoRecorder recorder(server.FifoPath());
    const fs::path log = dir_ / "output.txt";
    Process process(UnderWine(c.args), log.string());
    // Running, and past its start, before the stop comes.
    if (c.plays) {
      ASSERT_NE(recorder.WaitForSound(std::chrono::seconds(20)), SIZE_MAX) << c.args[0] << ": nothing played";
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (fs::file_size(log) < (1u << 20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_GE(fs::file_size(log), 1u << 20) << "nothing was written";
    }
    process.Signal(SIGINT);
    const std::optional<int> status = process.Wait(std::chrono::seconds(10));
    ASSERT_TRUE(status) << "did not end on Ctrl+C";
    EXPECT_EQ(*status, c.status) << c.args.back();
    fs::remove(log);
  }
}

// The sound server killed mid-play: Windows hands no buffer back, and the
// worker's own bound ends the run with the message once, as on Linux.
TEST_F(WineRunTest, ASoundServerKilledMidPlayEndsTheRunWithTheMessageOnce) {
  PulseServer server;
  FifoRecorder recorder(server.FifoPath());
  const fs::path log = dir_ / "output.txt";
  Process process(UnderWine({"-n"}), log.string());
  ASSERT_NE(recorder.WaitForSound(std::chrono::seconds(20)), SIZE_MAX) << "nothing played";
  server.Kill();
  // 2 s without a buffer back, then the device is released (closing
  // takes tens of milliseconds even so).
  const std::optional<int> status = process.Wait(std::chrono::seconds(10));
  if (!status) process.Kill();
  ASSERT_TRUE(status) << "the run did not end: " << ReadAll(log);
  EXPECT_EQ(*status, 1);
  const std::string output = ReadAll(log);
  const std::string message = "the audio output device failed: Windows waveform audio: no buffer came back for 2 s";
  const std::size_t at = output.find(message);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find(message, at + 1), std::string::npos) << "said more than once: " << output;
}

// The Linux render beside the Windows one, each in a folder of its own.
struct RenderCase {
  std::vector<std::string> args;  // without -o
  std::string file;
};

TEST_F(WineRunTest, RendersTheLinuxBuildsFileAtEveryRateAndFormat) {
  const RenderCase cases[] = {
      {{"-d", "1"}, "plain.wav"},
      {{"-R", "48000", "-f", "s24", "-d", "2", "-l", "sine,997,32767", "-r", "meander,15000,20000"}, "s24.wav"},
      {{"-R", "88200", "-d", "1", "-l", "meander,100,32767", "-r", "sine,19999,30000"}, "rate.aiff"},
      {{"-R", "96000", "-f", "s32", "-d", "1", "-l", "sine,20000,32767"}, "s32.w64"},
      {{"-R", "192000", "-f", "s32", "-d", "1"}, "high.caf"},
      // Five minutes near the top of the band: phases far from zero.
      {{"-d", "300", "-l", "sine,20000,32767", "-r", "sine,19997,32767"}, "long.wav"},
      // A Cyrillic name reaches Windows as UTF-16.
      {{"-d", "0.5", "-l", "синус,440,1000"}, "тон.wav"},
      // FLAC: the same samples; the encoding itself may differ between
      // libFLAC builds, so the samples are compared.
      {{"-R", "48000", "-f", "s24", "-d", "2"}, "s24.flac"},
      // Floats round at every value, so the vector paths' guard hands many
      // samples to the plain loop's sine: the synthesis's own, not the C
      // library's, on both systems.
      {{"-f", "f32", "-d", "1"}, "float.wav"},
      {{"-R", "192000", "-f", "f32", "-d", "10", "-l", "sine,20000,32767"}, "float-high.wav"},
  };
  fs::create_directories(dir_ / "linux");
  fs::create_directories(dir_ / "windows");
  for (const RenderCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", c.file});
    std::vector<std::string> linux = args;
    linux.insert(linux.begin(), SIGGEN_APP_PATH);
    const Finished onLinux = RunToEnd(linux, dir_ / "linux", std::chrono::seconds(60));
    const Finished onWindows = RunToEnd(UnderWine(args), dir_ / "windows", std::chrono::seconds(120));
    ASSERT_EQ(onLinux.status, 0) << c.file << ": " << onLinux.output;
    ASSERT_EQ(onWindows.status, 0) << c.file << ": " << onWindows.output;
    EXPECT_EQ(onWindows.output, "") << c.file;
    const fs::path linuxFile = dir_ / "linux" / c.file, windowsFile = dir_ / "windows" / c.file;
    if (c.file.ends_with(".flac")) {
      SF_INFO linuxInfo, windowsInfo;
      const std::vector<std::int32_t> linuxSamples = testsupport::ReadSamples(linuxFile, linuxInfo);
      const std::vector<std::int32_t> windowsSamples = testsupport::ReadSamples(windowsFile, windowsInfo);
      EXPECT_EQ(windowsInfo.format, linuxInfo.format) << c.file;
      EXPECT_EQ(windowsInfo.samplerate, linuxInfo.samplerate) << c.file;
      EXPECT_FALSE(linuxSamples.empty()) << c.file;
      EXPECT_TRUE(windowsSamples == linuxSamples) << c.file << ": the samples differ";
    } else {
      EXPECT_TRUE(ReadAll(windowsFile) == ReadAll(linuxFile)) << c.file << ": the files differ";
    }
    fs::remove(linuxFile);
    fs::remove(windowsFile);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "windows")) << "a temporary file was left";
}

}  // namespace
