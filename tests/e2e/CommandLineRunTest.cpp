// The program run from the command line as a test rig would: bad options,
// rendering to files and to a pipe, playing without a window on a private
// sound server, and a render compared with what the window plays.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "support/AppUnderTest.h"
#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/OfflineSignal.h"
#include "support/SoundFileSamples.h"
#include "support/OpenFiles.h"
#include "support/Process.h"
#include "support/PulseServer.h"
#include "support/Wait.h"
#include "support/X11Session.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

constexpr std::size_t kFramesPerSecond = 44100;
const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};
const std::vector<std::string> kChannelArgs = {"-l", "sine,1000,20000", "-r", "meander,440,15000"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct Finished {
  int status;
  std::string err;
};

// Runs the program to its end; what it printed on stderr.
Finished RunProgram(const std::vector<std::string>& args, const fs::path& errFile) {
  std::vector<std::string> command{SIGGEN_APP_PATH};
  command.insert(command.end(), args.begin(), args.end());
  Process process(command, errFile.string());
  const std::optional<int> status = process.Wait(60s);
  std::ifstream in(errFile);
  std::stringstream text;
  text << in.rdbuf();
  return {status.value_or(-1), text.str()};
}

// Interleaved samples of a sound file, read with libsndfile.
std::vector<std::int16_t> ReadSound(const fs::path& path, SF_INFO& info) {
  info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

class CommandLineRunTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/siggen-cli-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t FilesIn(const fs::path& dir) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  fs::path dir_;
};

// The window is shown by the program with Qt installed beside this one;
// without it, the window's run says so and ends as a shell's command not
// found does, not by running something else.
TEST_F(CommandLineRunTest, WithoutTheProgramWithQtTheWindowSaysWhatIsMissing) {
  const fs::path alone = dir_ / "signal-generator";
  fs::copy_file(SIGGEN_APP_PATH, alone);
  fs::permissions(alone, fs::perms::owner_all);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, With(kChannelArgs, {"-p"}), {"--verify", "--plot", (dir_ / "v.svg").string()}}) {
    Process run(With({alone.string()}, args), (dir_ / "err").string());
    const std::optional<int> status = run.Wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 127);
    std::ifstream in(dir_ / "err");
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("signal-generator: cannot start "), std::string::npos) << line;
    EXPECT_NE(line.find("signal-generator-qt"), std::string::npos) << line;
  }
  EXPECT_FALSE(fs::exists(dir_ / "v.svg"));
}

TEST_F(CommandLineRunTest, BadInputExitsWithTwoNamesTheOptionAndWritesNothing) {
  const fs::path out = dir_ / "out.wav";
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"-l", "saw"}, "-l"},
      {{"-r", "sine,30000"}, "-r"},
      {{"-l", "sine,1000,99999", "-o", out.string(), "-d", "1"}, "-l"},
      {{"-o", out.string()}, "--output"},
      {{"-d", "-3", "-o", out.string()}, "-d"},
      {{"-d", "1000000000000000000000", "-o", out.string()}, "-d"},
      {{"-d", "0.00001", "-o", out.string()}, "-d"},
      {{"-d", "1000000000000000000000", "-n"}, "-d"},
      {{"-o", (dir_ / "missing" / "out.wav").string(), "-d", "1"}, "--output"},
      {{"-o", dir_.string(), "-d", "1"}, "--output"},  // a folder
      {{"-n", "extra"}, "extra"},
  };
  for (const Case& c : cases) {
    const Finished run = RunProgram(c.args, dir_ / "stderr.txt");
    fs::remove(dir_ / "stderr.txt");
    EXPECT_EQ(run.status, 2) << c.named << ": " << run.err;
    EXPECT_EQ(run.err.rfind("signal-generator: " + c.named + ":", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    EXPECT_EQ(FilesIn(dir_), 0u) << c.named << " left a file behind";
  }
}

TEST_F(CommandLineRunTest, RendersTheStreamTheWorkerPlaysToWavFlacAndAPipe) {
  const std::size_t frames = 3 * kFramesPerSecond;
  const std::vector<std::int16_t> expected = OfflineStream(frames / kBlockFrames + 1, kSettings);
  for (const std::string name : {"out.wav", "out.flac"}) {
    const Finished run = RunProgram(With(kChannelArgs, {"-d", "3", "-o", (dir_ / name).string()}), dir_ / "err");
    ASSERT_EQ(run.status, 0) << run.err;
    SF_INFO info;
    const std::vector<std::int16_t> got = ReadSound(dir_ / name, info);
    // A WAV this short is plain RIFF/WAVE (RF64 only past 4 GiB).
    char magic[12] = {};
    std::ifstream(dir_ / name, std::ios::binary).read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic, 4), name == "out.flac" ? "fLaC" : "RIFF") << name;
    if (name == "out.wav") {
      EXPECT_EQ(std::string(magic + 8, 4), "WAVE");
    }
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(got.size(), 2 * frames) << name;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << name << " differs from the stream";
  }
  EXPECT_EQ(FilesIn(dir_), 3u) << "two renders and stderr, no temporary files";

  // "-" on a regular file, a pipe (a WAV header with the exact length,
  // then the samples) and a file opened for appending, which ignores a
  // seek back to the header: what is appended must be a whole WAV file.
  const std::string render = std::string(SIGGEN_APP_PATH) + " -l sine,1000,20000 -r meander,440,15000 -d 1 -o - ";
  const std::string command = render + "> " + (dir_ / "stdout.wav").string();
  const std::string throughCat = render + "| cat > " + (dir_ / "cat.wav").string();
  const std::string before = "what was there\n";
  std::ofstream(dir_ / "appended") << before;
  const std::string appending = render + ">> " + (dir_ / "appended").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(std::system(throughCat.c_str()), 0);
  ASSERT_EQ(std::system(appending.c_str()), 0);
  {
    std::stringstream text;
    text << std::ifstream(dir_ / "appended", std::ios::binary).rdbuf();
    const std::string all = text.str();
    ASSERT_EQ(all.rfind(before, 0), 0u) << "appending overwrote what was there";
    std::ofstream(dir_ / "appended.wav", std::ios::binary) << all.substr(before.size());
  }
  for (const char* name : {"stdout.wav", "cat.wav", "appended.wav"}) {
    SF_INFO info;
    const std::vector<std::int16_t> got = ReadSound(dir_ / name, info);
    ASSERT_EQ(got.size(), 2 * kFramesPerSecond) << name;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << name;
  }
}

TEST_F(CommandLineRunTest, RendersEveryRateAndFormatAsThePlainLoopMakesIt) {
  struct Case {
    std::int32_t rate;
    SampleFormat format;
    const char* file;  // "-" for a pipe
    int subformat;
  };
  std::vector<Case> cases;
  constexpr struct {
    SampleFormat format;
    int subformat;
  } kFormats[] = {{SampleFormat::S16, SF_FORMAT_PCM_16},
                  {SampleFormat::S24, SF_FORMAT_PCM_24},
                  {SampleFormat::S32, SF_FORMAT_PCM_32},
                  {SampleFormat::F32, SF_FORMAT_FLOAT}};
  for (const std::int32_t rate : kSupportedRates)
    for (const auto& f : kFormats) cases.push_back({rate, f.format, "out.wav", f.subformat});
  for (const auto& f : kFormats) cases.push_back({192000, f.format, "-", f.subformat});
  cases.push_back({48000, SampleFormat::S16, "out.flac", SF_FORMAT_PCM_16});
  cases.push_back({96000, SampleFormat::S24, "out.flac", SF_FORMAT_PCM_24});
  cases.push_back({192000, SampleFormat::S24, "out.flac", SF_FORMAT_PCM_24});

  // Channels that clip and that do not, a meander and a sine, at a length
  // that ends inside a block at every rate.
  const StereoSettings settings{{Sine, 19997, 32767}, {Meander, 441, 12345}};
  const std::vector<std::string> channels = {"-l", "sine,19997,32767", "-r", "meander,441,12345"};
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.rate) + " Hz " + SampleFormatName(c.format) + " to " + c.file;
    const StreamFormat format{c.rate, c.format};
    const std::size_t frames = static_cast<std::size_t>(c.rate) * 3 / 10;
    const fs::path out = dir_ / (c.file == std::string("-") ? "piped.wav" : c.file);
    const std::string args = std::string(" -R ") + std::to_string(c.rate) + " -f " + SampleFormatName(c.format);
    if (c.file == std::string("-")) {
      const std::string command = std::string(SIGGEN_APP_PATH) + " -l sine,19997,32767 -r meander,441,12345 -d 0.3" +
                                  args + " -o - | cat > " + out.string();
      ASSERT_EQ(std::system(command.c_str()), 0) << name;
    } else {
      const Finished run = RunProgram(With(channels, {"-d", "0.3", "-R", std::to_string(c.rate), "-f",
                                                      SampleFormatName(c.format), "-o", out.string()}),
                                      dir_ / "err");
      ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    }
    const std::vector<std::uint8_t> want = PlainStreamBytes(format, frames, settings);
    SF_INFO info;
    const std::vector<std::int32_t> got = ReadSamples(out, info);
    EXPECT_EQ(info.samplerate, c.rate) << name;
    EXPECT_EQ(info.channels, 2) << name;
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subformat) << name;
    ASSERT_EQ(got.size(), 2 * frames) << name;
    const std::vector<std::int32_t> expected = DecodeStream(format, want);
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] != expected[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << name << ": first at sample " << first;
    if (std::string(c.file) != "out.flac") {
      // A WAV's data are the very bytes the device would get.
      std::stringstream text;
      text << std::ifstream(out, std::ios::binary).rdbuf();
      const std::string all = text.str();
      ASSERT_GE(all.size(), want.size()) << name;
      EXPECT_EQ(all.compare(all.size() - want.size(), want.size(),
                            std::string(reinterpret_cast<const char*>(want.data()), want.size())),
                0)
          << name;
    }
    fs::remove(out);
  }
}

// A name that is a FIFO (or a device such as /dev/null) stays what it is:
// the render goes into it, not into a file renamed over it.
TEST_F(CommandLineRunTest, ARenderIntoAFifoWritesThroughItAndLeavesItAFifo) {
  const fs::path fifo = dir_ / "tap.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path copy = dir_ / "copy.wav";
  Process reader({"/bin/sh", "-c", "cat '" + fifo.string() + "' > '" + copy.string() + "'"});
  const Finished run =
      RunProgram({"-l", "sine,1000,20000", "-r", "silence", "-d", "0.5", "-R", "48000", "-f", "s24", "-o",
                  fifo.string()},
                 dir_ / "err");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(reader.Wait(10s).has_value());
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
  SF_INFO info;
  const std::vector<std::int32_t> got = ReadSamples(copy, info);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
  EXPECT_EQ(got.size(), 2u * 24000);
  // FLAC needs to seek back to its header: bad input, said at once.
  const Finished flac = RunProgram({"-d", "1", "-o", (dir_ / "tap.flac").string()}, dir_ / "err");
  EXPECT_EQ(flac.status, 0) << "a .flac name that is no FIFO is an ordinary render: " << flac.err;
  const fs::path flacFifo = dir_ / "fifo.flac";
  ASSERT_EQ(mkfifo(flacFifo.c_str(), 0600), 0);
  const Finished refused = RunProgram({"-d", "1", "-o", flacFifo.string()}, dir_ / "err");
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_TRUE(fs::is_fifo(flacFifo));
}

TEST_F(CommandLineRunTest, AFormatAContainerCannotHoldIsBadInputBeforeAnyRender) {
  const fs::path out = dir_ / "out.flac";
  const Finished run = RunProgram({"-d", "1", "-f", "s32", "-o", out.string()}, dir_ / "err");
  fs::remove(dir_ / "err");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err.rfind("signal-generator: --format:", 0), 0u) << run.err;
  EXPECT_EQ(FilesIn(dir_), 0u);
}

std::string Contents(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Each signal that ends a process by default, sent by a user or a session,
// ends a render over an existing file: no temporary file is left, and the
// old file is as it was.
TEST_F(CommandLineRunTest, AnInterruptedRenderLeavesNoFileAndTheOldOneAsItWas) {
  const fs::path out = dir_ / "long.wav";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    std::ofstream(out) << "the old file\n";
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Ten hours: far longer than the test lasts.
    Process render({SIGGEN_APP_PATH, "-d", "36000", "-o", out.string()},
                   (dir_ / ".." / (dir_.filename().string() + ".err")).string());
    // Waits until the render is under way: the file it writes has grown.
    ASSERT_TRUE(WaitUntil([&] { return LargestOpenFileIn(render.Pid(), dir_) > 1000000; }, 60s))
        << "the render did not start";
    render.Signal(signal);
    const std::optional<int> status = render.Wait(10s);
    fs::remove(dir_ / ".." / (dir_.filename().string() + ".err"));
    ASSERT_TRUE(status.has_value()) << strsignal(signal) << " did not end the render";
    EXPECT_EQ(*status, 128 + signal);
    EXPECT_EQ(FilesIn(dir_), 1u) << strsignal(signal) << ": an interrupted render left a file";
    EXPECT_EQ(Contents(out), "the old file\n") << strsignal(signal);
  }
}

// A render that fails for the system's reasons (here the file-size limit,
// as a full disc would) is status 1 with the system's message, and leaves
// the old file as it was; one that succeeds keeps the old file's mode.
TEST_F(CommandLineRunTest, ARenderOverAnExistingFileKeepsItUntilDoneAndKeepsItsMode) {
  const fs::path out = dir_ / "tone.wav";
  std::ofstream(out) << "the old file\n";
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string tooLarge = "trap '' XFSZ; ulimit -f 100; exec " + std::string(SIGGEN_APP_PATH) + " -d 10 -o " +
                               out.string() + " 2> " + (dir_ / ".." / (dir_.filename().string() + ".err")).string();
  const int status = std::system(tooLarge.c_str());
  const std::string err = Contents(dir_ / ".." / (dir_.filename().string() + ".err"));
  fs::remove(dir_ / ".." / (dir_.filename().string() + ".err"));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
  EXPECT_EQ(Contents(out), "the old file\n");
  EXPECT_EQ(FilesIn(dir_), 1u) << "a failed render left its temporary file";

  const Finished run = RunProgram(With(kChannelArgs, {"-d", "1", "-o", out.string()}), dir_ / ".." / "render.err");
  fs::remove(dir_ / ".." / "render.err");
  ASSERT_EQ(run.status, 0) << run.err;
  SF_INFO info;
  EXPECT_EQ(ReadSound(out, info).size(), 2 * kFramesPerSecond);
  EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ALSA's null PCM has no clock and its descriptors are always ready: the
// device thread paces itself by the clock and must sleep while it does,
// not poll. (Spinning, a run cost about its own length in CPU time.)
TEST_F(CommandLineRunTest, OnAPcmWithNoClockPlaysWithoutSpinning) {
  fs::create_directories(dir_ / "run");
  fs::create_directories(dir_ / "home");
  fs::permissions(dir_ / "run", fs::perms::owner_all);
  std::ofstream(dir_ / "home" / ".asoundrc") << "pcm.!default { type null }\n";
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  Process player({"env", "-u", "PULSE_SERVER", "-u", "PIPEWIRE_REMOTE", "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                  "HOME=" + (dir_ / "home").string(), SIGGEN_APP_PATH, "-n", "-d", "5"},
                 (dir_ / ".." / (dir_.filename().string() + ".err")).string());
  const std::optional<int> status = player.Wait(20s);
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  const std::string err = Contents(dir_ / ".." / (dir_.filename().string() + ".err"));
  fs::remove(dir_ / ".." / (dir_.filename().string() + ".err"));
  ASSERT_TRUE(status.has_value()) << "it did not end";
  EXPECT_EQ(*status, 0) << err;
  EXPECT_NE(err.find("of ALSA"), std::string::npos) << err;
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                     seconds(before.ru_stime);
  EXPECT_LT(cpu, 1.0) << "5 s of playing took " << cpu << " s of CPU";
}

// A plug in front of a PCM that takes fewer bits than the stream's samples
// converts them on the way: said once, as "resampled" is, and only where
// the slave cannot hold them. The slave's file shows the plug's work.
TEST_F(CommandLineRunTest, APlugThatNarrowsTheSamplesIsSaid) {
  struct Case {
    const char* pcm;
    const char* format;
    const char* says;  // the line, or null for none
  };
  const Case cases[] = {
      {"s16card", "s24", "signal-generator: converted to s16 by ALSA"},
      {"s16card", "s32", "signal-generator: converted to s16 by ALSA"},
      {"s16card", "s16", nullptr},
      {"s32card", "s24", nullptr},
      {"null", "s24", nullptr},  // no plug: nothing converts
  };
  fs::create_directories(dir_ / "run");
  fs::create_directories(dir_ / "home");
  fs::permissions(dir_ / "run", fs::perms::owner_all);
  const fs::path raw = dir_ / "slave.raw";
  std::ofstream(dir_ / "home" / ".asoundrc")
      << "pcm.s16card { type plug slave { pcm { type file slave.pcm \"null\" file \"" << raw.string()
      << "\" format \"raw\" } format S16_LE } }\n"
      << "pcm.s32card { type plug slave { pcm \"null\" format S32_LE } }\n";
  for (const Case& c : cases) {
    fs::remove(raw);
    const fs::path errPath = dir_ / ".." / (dir_.filename().string() + ".err");
    Process player({"env", "-u", "PULSE_SERVER", "-u", "PIPEWIRE_REMOTE", "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                    "HOME=" + (dir_ / "home").string(), SIGGEN_APP_PATH, "-n", "-d", "0.5", "-D", c.pcm, "-f", c.format},
                   errPath.string());
    const std::optional<int> status = player.Wait(20s);
    const std::string err = Contents(errPath);
    fs::remove(errPath);
    ASSERT_TRUE(status.has_value()) << c.pcm << " " << c.format << ": it did not end";
    EXPECT_EQ(*status, 0) << c.pcm << " " << c.format << ": " << err;
    EXPECT_EQ(LinesWith(err, "converted").size(), c.says ? 1u : 0u) << c.pcm << " " << c.format << ": " << err;
    if (c.says) {
      EXPECT_EQ(LinesWith(err, c.says).size(), 1u) << c.pcm << " " << c.format << ": " << err;
    }
    if (std::string(c.pcm) != "s16card" || std::string(c.format) != "s24") continue;
    // The slave got 16-bit frames: the stream's samples without their
    // lowest byte, give or take the plug's rounding.
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t frames = kFramesPerSecond / 2;
    ASSERT_EQ(bytes.size(), frames * 4) << "the slave did not get 16-bit frames";
    const std::vector<std::uint8_t> played =
        PlainStreamBytes(StreamFormat{44100, SampleFormat::S24}, frames, StereoSettings{{Sine, 1000, 20000}, {Sine, 1000, 20000}});
    std::size_t off = 0;
    for (std::size_t i = 0; i < 2 * frames; ++i) {
      const auto heard = std::int16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8);
      const std::int32_t wide = std::int32_t(std::uint32_t(played[3 * i]) << 8 | std::uint32_t(played[3 * i + 1]) << 16 |
                                             std::uint32_t(played[3 * i + 2]) << 24) >> 8;
      off += std::abs(wide - heard * 256) >= 256;
    }
    EXPECT_EQ(off, 0u) << "samples that are not the stream's narrowed";
  }
}

// A reader that has stopped reading leaves the render blocked in a write
// to a full pipe; SIGINT still ends it.
TEST_F(CommandLineRunTest, AnInterruptedRenderToAStalledPipeEnds) {
  const fs::path fifo = dir_ / "stalled";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Five and a half hours: as long as WAV on a pipe allows (4 GiB).
  Process render({SIGGEN_APP_PATH, "-d", "20000", "-o", "-"}, fifo.string());
  // The pipe fills up and is never read again: the render sits in a write
  // (system call 1 in /proc/PID/syscall).
  const fs::path syscall = "/proc/" + std::to_string(render.Pid()) + "/syscall";
  ASSERT_TRUE(WaitUntil([&] {
    int queued = 0;
    std::string call;
    std::ifstream(syscall) >> call;
    return ioctl(reader, FIONREAD, &queued) == 0 && queued >= 32768 && call == "1";
  }, 60s)) << "the render did not fill the pipe";
  render.Signal(SIGINT);
  const std::optional<int> status = render.Wait(std::chrono::milliseconds(static_cast<long>(1000 * TimeBound(1.0))));
  close(reader);
  ASSERT_TRUE(status.has_value()) << "SIGINT did not end a render blocked on its pipe";
  EXPECT_EQ(*status, 128 + SIGINT);
}

// Without a window, on a private PulseAudio server, with no display at all.
class NoWindowTest : public CommandLineRunTest {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PulseServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    CommandLineRunTest::SetUp();
    unsetenv("DISPLAY");
    if (!server_->Running()) server_->Start();
    SettleSink(*server_);
  }
  static inline std::unique_ptr<PulseServer> server_;
};

TEST_F(NoWindowTest, PlaysBitExactAndEndsOnSigtermWithinASecond) {
  FifoRecorder recorder(server_->FifoPath());
  Process player(With({SIGGEN_APP_PATH, "-n"}, kChannelArgs), (dir_ / "err").string());
  ASSERT_NE(recorder.WaitForSound(10s), SIZE_MAX) << "nothing reached the sink";
  ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + 2 * kFramesPerSecond, 10s));
  const auto signalled = std::chrono::steady_clock::now();
  player.Signal(SIGTERM);
  const std::optional<int> status = player.Wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), TimeBound(1.0));
  EXPECT_TRUE(WaitUntil([] { return server_->Streams() == 0; }, 2s));

  const std::vector<std::int16_t> got = recorder.Samples();
  // The meander's first frame is not silent: the stream starts at the
  // first frame that sounds. SIGTERM flushes the server mid-block, so what
  // follows the last sounding frame is the silence after the stop.
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, kNotFound);
  const std::size_t last = LastSoundingFrame(got);
  const std::size_t blocks = (last + 1 - start) / kBlockFrames;
  ASSERT_GE(blocks, 8u);
  std::size_t first = 0;
  const std::vector<std::int16_t> expected = OfflineStream(blocks, kSettings);
  EXPECT_EQ(DifferingFrames(got, start, expected, &first), 0u) << "first differing frame " << first;
  std::ifstream err(dir_ / "err");
  std::string line;
  std::getline(err, line);
  EXPECT_NE(line.find("playing left sine 1000 Hz at 20000, right meander 440 Hz at 15000"), std::string::npos)
      << line;
  EXPECT_NE(line.find("PulseAudio"), std::string::npos) << line;
}


TEST_F(NoWindowTest, WithoutADeviceSaysSoAndExitsWithOne) {
  server_->Kill();
  const Finished run = RunProgram({"-n"}, dir_ / "err");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "signal-generator: no audio output device\n");
}

TEST_F(NoWindowTest, TheChosenDeviceGetsTheSignalAndTheDefaultNothing) {
  const fs::path second = dir_ / "second.fifo";
  const std::string module =
      RunAndCapture({"pactl", "load-module", "module-pipe-sink", "file=" + second.string(), "sink_name=second",
                     "format=s16le", "rate=44100", "channels=2", "use_system_clock_for_timing=yes"});
  ASSERT_FALSE(module.empty()) << "the second sink did not load";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(second); }, 5s));

  const Finished listed = RunProgram({"-L"}, dir_ / "list");
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.err.find("second\n    "), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find("pipe\n    "), std::string::npos) << listed.err;

  {
    FifoRecorder byDefault(server_->FifoPath()), chosen(second.string());
    Process player({SIGGEN_APP_PATH, "-n", "-D", "second", "-d", "1.5"}, (dir_ / "err").string());
    EXPECT_NE(chosen.WaitForSound(10s), SIZE_MAX) << "the chosen sink heard nothing";
    const std::optional<int> status = player.Wait(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_GT(byDefault.FrameCount(), kFramesPerSecond) << "the default sink stopped running";
    EXPECT_EQ(FirstSoundingFrame(byDefault.Samples()), kNotFound) << "the default sink heard the signal";
  }

  const Finished unknown = RunProgram({"-n", "-D", "nosuch"}, dir_ / "unknown");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("signal-generator: --device:", 0), 0u) << unknown.err;
  RunAndCapture({"pactl", "unload-module", module.substr(0, module.find('\n'))});
}

// The window with the same settings, started by -p, recorded at the sink,
// equals the render sample for sample.
TEST_F(NoWindowTest, TheRenderIsWhatTheWindowPlays) {
  const fs::path out = dir_ / "render.wav";
  ASSERT_EQ(RunProgram(With(kChannelArgs, {"-d", "4", "-o", out.string()}), dir_ / "err").status, 0);
  SF_INFO info;
  const std::vector<std::int16_t> rendered = ReadSound(out, info);
  ASSERT_EQ(rendered.size(), 2 * 4 * kFramesPerSecond);

  X11Session x11;
  FifoRecorder recorder(server_->FifoPath());
  AppUnderTest app(x11, "app-render-comparison.log", With(kChannelArgs, {"-p"}));
  ASSERT_TRUE(app.HasWindow());
  ASSERT_NE(recorder.WaitForSound(10s), SIZE_MAX) << "-p did not start playing";
  ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + 3 * kFramesPerSecond, 10s));
  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, kNotFound);
  std::size_t first = 0;
  EXPECT_EQ(DifferingFrames(got, start, rendered, &first), 0u) << "first differing frame " << first;
  EXPECT_GE(got.size() / 2 - start, 3 * kFramesPerSecond);
  app.Close();
  EXPECT_TRUE(app.Proc().Wait(5s).has_value());
}

}  // namespace

namespace {

// The command line's runs load no Qt, nor FFTW but to analyse: they cost
// the first sound tens of milliseconds before main. Read from the running process
// once it is at its work, so that a library loaded at run time counts too.
enum class AtWork { Heard, Writing };
struct WithoutQtCase {
  const char* name;
  std::vector<std::string> args;
  AtWork shows;
  // Further libraries the run has no use for: FFTW is --verify's, libpulse
  // (which brings libsndfile) the players' on PulseAudio, the only server
  // here; no other stack's, with no PipeWire socket to be seen.
  std::vector<std::string> unused;
};

// Bytes the process has written so far.
std::uint64_t BytesWritten(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// The mappings of the process whose path has one of `parts`.
std::vector<std::string> MappedWith(pid_t pid, const std::vector<std::string>& parts) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);)
    for (const std::string& part : parts)
      if (line.find(part) != std::string::npos && std::find(found.begin(), found.end(), line) == found.end())
        found.push_back(line);
  return found;
}

class WithoutQtTest : public NoWindowTest, public testing::WithParamInterface<WithoutQtCase> {};

TEST_P(WithoutQtTest, MapsNoLibraryItDoesNotUse) {
  FifoRecorder recorder(server_->FifoPath());
  Process run(With(With({SIGGEN_APP_PATH}, kChannelArgs), GetParam().args), (dir_ / "log").string());
  if (GetParam().shows == AtWork::Heard)
    ASSERT_NE(recorder.WaitForSound(10s), SIZE_MAX) << "nothing reached the sink";
  else
    ASSERT_TRUE(WaitUntil([&] { return BytesWritten(run.Pid()) > (1u << 20); }, 10s)) << "no render under way";
  ASSERT_TRUE(run.Running());
  // The program itself is mapped: the maps are read after the exec.
  ASSERT_FALSE(MappedWith(run.Pid(), {"/signal-generator"}).empty());
  std::vector<std::string> unused = {"libQt6", "libicu"};
  unused.insert(unused.end(), GetParam().unused.begin(), GetParam().unused.end());
  const std::vector<std::string> mapped = MappedWith(run.Pid(), unused);
  EXPECT_TRUE(mapped.empty()) << mapped.size() << " mappings, the first: " << mapped.front();
  run.Signal(SIGTERM);
  EXPECT_TRUE(run.Wait(10s).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLineRuns, WithoutQtTest,
    testing::Values(WithoutQtCase{"PlayingWithoutAWindow", {"-n"}, AtWork::Heard,
                                  {"libfftw3", "libpipewire", "libasound"}},
                    WithoutQtCase{"Rendering", {"-d", "36000", "-o", "/dev/null"}, AtWork::Writing,
                                  {"libfftw3", "libpulse", "libpipewire", "libasound"}},
                    WithoutQtCase{"Verifying", {"--verify", "-d", "30", "--json"}, AtWork::Heard,
                                  {"libpipewire", "libasound"}}),
    [](const testing::TestParamInfo<WithoutQtCase>& info) { return info.param.name; });

}  // namespace

namespace {

// A stall while playing without a window: the program or its server
// stopped with SIGSTOP for a while, mid-play.
struct StallCase {
  const char* name;
  bool server;  // the server stalls, not the program
  std::chrono::milliseconds stall;
  int dropoutLines;
  int status;
  // Played through ALSA, whose default PCM is alsa-lib's pulse plugin on
  // the same server: a PCM with a clock of its own, unlike the test card.
  bool alsa = false;
  // Whether that plugin returns -EPIPE after an underrun (without, only
  // the late write shows it).
  bool alsaSaysUnderrun = true;
};

// The command that runs `program` seeing no sound server of its own, with
// ALSA's default PCM the pulse plugin on `socket` (written under `dir`).
std::vector<std::string> OnAlsaOverPulse(const fs::path& dir, const std::string& socket, bool saysUnderrun,
                                         std::vector<std::string> program) {
  fs::create_directories(dir / "run");
  fs::create_directories(dir / "home");
  fs::permissions(dir / "run", fs::perms::owner_all);
  std::ofstream(dir / "home" / ".asoundrc") << "pcm.!default {\n  type pulse\n  server \"unix:" << socket
                                            << "\"\n  handle_underrun " << (saysUnderrun ? "true" : "false")
                                            << "\n}\n";
  std::vector<std::string> command{"env", "-u", "PULSE_SERVER", "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                   "HOME=" + (dir / "home").string()};
  command.insert(command.end(), program.begin(), program.end());
  return command;
}

class StallTest : public NoWindowTest, public testing::WithParamInterface<StallCase> {};

TEST_P(StallTest, IsReportedOnceWithItsLengthAndPlaybackGoesOnBitExact) {
  const StallCase& c = GetParam();
  FifoRecorder recorder(server_->FifoPath());
  std::vector<std::string> command = With({SIGGEN_APP_PATH, "-n", "-d", "8"}, kChannelArgs);
  if (c.alsa) command = OnAlsaOverPulse(dir_ / "alsa", server_->SocketPath(), c.alsaSaysUnderrun, command);
  Process player(command, (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(2 * kFramesPerSecond, 10s)) << "nothing reached the sink";
  const pid_t stalled = c.server ? server_->ServerPids().front() : player.Pid();
  kill(stalled, SIGSTOP);
  std::this_thread::sleep_for(c.stall);
  kill(stalled, SIGCONT);
  const std::optional<int> status = player.Wait(20s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  std::ifstream in(dir_ / "err");
  std::stringstream text;
  text << in.rdbuf();
  const std::string err = text.str();
  EXPECT_EQ(*status, c.status) << err;
  std::vector<std::string> dropouts = LinesWith(err, "dropout at ");
  if (c.server) {
    // A busy machine may lose a little more, for real, as the stream
    // catches up once the frozen server runs again: shorter than a block,
    // after the freeze's own report, which must be there once.
    const auto framesOf = [](const std::string& line) {
      const std::size_t open = line.find(" ms (");
      return open == std::string::npos ? 0L : std::atol(line.c_str() + open + 5);
    };
    while (dropouts.size() > 1 && framesOf(dropouts.back()) < long(kBlockFrames)) dropouts.pop_back();
  }
  ASSERT_EQ(int(dropouts.size()), c.dropoutLines) << err;
  if (c.status == 3) {
    EXPECT_EQ(LinesWith(err, " lost in all").size(), 1u) << "no summary line: " << err;
    if (!c.server) {
      EXPECT_EQ(LinesWith(err, "1 dropout, ").size(), 1u) << err;
    }
  }
  if (c.status == 1) {
    EXPECT_EQ(LinesWith(err, "the audio output device failed").size(), 1u) << err;
  }
  if (c.server) return;  // a frozen server's sink stops too: there is no gap to measure

  // The right channel, a meander, is never zero: silence there is the
  // gap. Around it the stream must be the signal, resumed where it
  // stopped (nothing skipped), sample for sample.
  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, kNotFound);
  std::size_t end = got.size() / 2;
  while (end > start && got[2 * (end - 1) + 1] == 0) --end;  // the silence after the run
  std::vector<std::int16_t> joined;
  std::size_t gapAt = 0, gapFrames = 0;
  for (std::size_t f = start; f < end; ++f) {
    if (got[2 * f + 1] == 0) {
      if (gapFrames++ == 0) gapAt = f - start;
      continue;
    }
    joined.push_back(got[2 * f]);
    joined.push_back(got[2 * f + 1]);
  }
  const std::size_t blocks = joined.size() / 2 / kBlockFrames;
  ASSERT_GE(blocks, 8u);
  std::size_t first = 0;
  EXPECT_EQ(DifferingFrames(joined, 0, OfflineStream(blocks, kSettings), &first), 0u)
      << "first differing frame " << first << " of the stream without its gap of " << gapFrames << " frames at "
      << gapAt;
  if (c.dropoutLines == 0) {
    EXPECT_EQ(gapFrames, 0u) << "a stall the server's buffer covers lost " << gapFrames << " frames";
    return;
  }
  const std::size_t open = dropouts[0].find(" ms (");
  ASSERT_NE(open, std::string::npos) << dropouts[0];
  const long reported = std::atol(dropouts[0].c_str() + open + 5);
  EXPECT_NEAR(double(reported), double(gapFrames), double(kBlockFrames))
      << dropouts[0] << "; the sink heard " << gapFrames << " frames missing";
  EXPECT_NE(dropouts[0].find(c.alsa ? "on ALSA" : "on PulseAudio"), std::string::npos) << dropouts[0];
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StallTest,
    testing::Values(StallCase{"ProgramStoppedFor300msLosesNothing", false, 300ms, 0, 0},
                    StallCase{"ProgramStoppedFor1500msIsOneDropout", false, 1500ms, 1, 3},
                    StallCase{"ServerFrozenFor1sIsOneDropout", true, 1000ms, 1, 3},
                    StallCase{"ServerFrozenFor3sHasFailed", true, 3000ms, 0, 1},
                    // ALSA's ring holds 372 ms and covers 300 ms; longer,
                    // it runs dry, and the underrun is measured from what
                    // the ring held at the last write, whether or not the
                    // PCM returns -EPIPE for it.
                    StallCase{"AlsaProgramStoppedFor300msLosesNothing", false, 300ms, 0, 0, true},
                    StallCase{"AlsaProgramStoppedFor1500msIsOneDropout", false, 1500ms, 1, 3, true},
                    StallCase{"AlsaWithoutUnderrunsStoppedFor1500msIsOneDropout", false, 1500ms, 1, 3, true, false}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// A duration is a number of frames: exactly that many are heard, the signal
// sample for sample, however short, and then the program ends.
struct DurationCase {
  const char* name;
  const char* seconds;
  std::size_t frames;
  bool alsa;  // through ALSA's pulse plugin on the same server
};

class DurationTest : public NoWindowTest, public testing::WithParamInterface<DurationCase> {};

TEST_P(DurationTest, PlaysExactlyItsFramesThenEnds) {
  const DurationCase& c = GetParam();
  FifoRecorder recorder(server_->FifoPath());
  std::vector<std::string> command = With({SIGGEN_APP_PATH, "-n", "-d", c.seconds}, kChannelArgs);
  if (c.alsa) command = OnAlsaOverPulse(dir_ / "alsa", server_->SocketPath(), true, command);
  Process player(command, (dir_ / "err").string());
  const std::optional<int> status = player.Wait(20s);
  ASSERT_TRUE(status.has_value()) << "it did not end after its duration";
  EXPECT_EQ(*status, 0);
  // Everything played has reached the sink once the program has ended;
  // the sink then writes silence.
  ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kFramesPerSecond / 2, 10s));
  const std::vector<std::int16_t> got = recorder.Samples();
  // The right channel, a meander, is never zero while it plays.
  std::size_t sounding = 0;
  for (std::size_t f = 0; f < got.size() / 2; ++f) sounding += got[2 * f + 1] != 0;
  EXPECT_EQ(sounding, c.frames);
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, kNotFound);
  std::vector<std::int16_t> want = OfflineStream(c.frames / kBlockFrames + 1, kSettings);
  want.resize(2 * c.frames);
  std::size_t first = 0;
  EXPECT_EQ(DifferingFrames(got, start, want, &first), 0u) << "first differing frame " << first;
}

INSTANTIATE_TEST_SUITE_P(
    Durations, DurationTest,
    testing::Values(DurationCase{"OneAndAHalfSeconds", "1.5", 66150, false},
                    DurationCase{"AMillisecond", "0.001", 44, false},
                    DurationCase{"OneAndAHalfSecondsOnAlsa", "1.5", 66150, true},
                    DurationCase{"AMillisecondOnAlsa", "0.001", 44, true}),
    [](const testing::TestParamInfo<DurationCase>& info) { return std::string(info.param.name); });

}  // namespace
