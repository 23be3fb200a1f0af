// Where a render goes and in what: a name's links followed and kept, the
// container its extension names, a terminal refused, a file that has no
// name until complete, endless streams into pipes and devices, and the
// plain WAV header on files and pipes alike.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "support/OfflineSignal.h"
#include "support/SoundFileSamples.h"
#include "support/OpenFiles.h"
#include "support/Process.h"
#include "support/Wait.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};
const std::vector<std::string> kChannels = {"-l", "sine,1000,20000", "-r", "meander,440,15000"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string Contents(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The program with standard output on `out` (a descriptor of the test's)
// and standard error in `err`; killed and reaped when the object goes.
class Program {
 public:
  Program(const std::vector<std::string>& args, int out, const fs::path& err) {
    std::vector<std::string> argv{SIGGEN_APP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      Wait(10s);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const { kill(pid_, signal); }
  // The exit status, 128 + the signal that ended it, or nullopt while it
  // runs past `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    WaitUntil([&] {
      int status = 0;
      if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }, timeout);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Finished {
  int status;
  std::string out, err;
};

// Runs the program to its end with standard output in a file.
Finished RunToEnd(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path outFile = scratch / "stdout", errFile = scratch / "stderr";
  const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Program program(args, out, errFile);
  close(out);
  const std::optional<int> status = program.Wait(60s);
  Finished done{status.value_or(-1), Contents(outFile), Contents(errFile)};
  fs::remove(outFile);
  fs::remove(errFile);
  return done;
}

// The 44-byte header a plain WAV file of `frames` stereo frames has.
std::string PlainHeader(std::uint32_t rate, std::uint16_t tag, std::uint16_t bits, std::uint64_t frames) {
  std::string h;
  const auto le = [&h](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) h += static_cast<char>(v >> (8 * i));
  };
  const std::uint32_t frameBytes = 2 * bits / 8;
  const std::uint64_t data = frames * frameBytes;
  h += "RIFF";
  le(data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFull : 36 + data, 4);
  h += "WAVEfmt ";
  le(16, 4);
  le(tag, 2);
  le(2, 2);
  le(rate, 4);
  le(rate * frameBytes, 4);
  le(frameBytes, 2);
  le(bits, 2);
  h += "data";
  le(data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFull : data, 4);
  return h;
}

// What `sox --i` says of a file (its last line; a warning before it is
// `warned`), or "" when it cannot read it.
std::string SoxInfo(const std::string& option, const fs::path& file, bool* warned = nullptr) {
  int code = -1;
  std::string text = RunAndCapture({"sox", "--i", option, file.string()}, 10s, &code);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t newline = text.rfind('\n');
  if (warned != nullptr) *warned = newline != std::string::npos;
  if (newline != std::string::npos) text = text.substr(newline + 1);
  return code == 0 ? text : "";
}

class RenderOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/siggen-render-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    fs::create_directory(dir_ / "scratch");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The names in `dir`, the scratch folder aside.
  static std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != "scratch") names.insert(entry.path().filename().string());
    return names;
  }
  fs::path Scratch() const { return dir_ / "scratch"; }
  fs::path dir_;
};

// -o through a link writes the file the link names, in that file's folder
// (here on another filesystem when /dev/shm is one, where a temporary
// beside the link could not be renamed), and the links stay as they were.
TEST_F(RenderOutputTest, ALinkIsFollowedToTheFileItNamesAndStays) {
  char other[] = "/dev/shm/siggen-render-XXXXXX";
  const bool shm = mkdtemp(other) != nullptr;
  const fs::path away = shm ? fs::path(other) : dir_ / "away";
  if (!shm) fs::create_directory(away);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it says, made in order
    std::string real;                                         // the file written
    bool exists;                                              // before the render
  };
  const std::string d = dir_.string() + "/";
  const Case cases[] = {
      {"relative", {{"link.wav", "real.wav"}}, d + "real.wav", true},
      {"absolute", {{"link.wav", d + "real.wav"}}, d + "real.wav", true},
      {"chain", {{"sub/one.wav", "../real.wav"}, {"link.wav", "sub/one.wav"}}, d + "real.wav", true},
      {"dangling", {{"link.wav", "new.wav"}}, d + "new.wav", false},
      {"into another folder", {{"link.wav", (away / "real.wav").string()}}, (away / "real.wav").string(), true},
      {"dangling into another folder", {{"link.wav", (away / "new.wav").string()}}, (away / "new.wav").string(),
       false},
  };
  const std::vector<std::int32_t> want = DecodeStream({}, PlainStreamBytes({}, 44100, kSettings));
  for (const Case& c : cases) {
    fs::create_directory(dir_ / "sub");
    if (c.exists) {
      std::ofstream(c.real) << "the old file\n";
      fs::permissions(c.real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    for (const auto& [link, to] : c.links) fs::create_symlink(to, dir_ / link);
    std::set<std::string> before = Names(dir_), beforeAway = Names(away);
    const Finished run = RunToEnd(With(kChannels, {"-d", "1", "-o", (dir_ / "link.wav").string()}), Scratch());
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ / link)) << c.name << ": " << link << " was replaced";
      if (fs::is_symlink(dir_ / link)) {
        EXPECT_EQ(fs::read_symlink(dir_ / link), to) << c.name;
      }
    }
    SF_INFO info;
    EXPECT_EQ(ReadSamples(c.real, info), want) << c.name << ": the file the link names is not the render";
    if (c.exists) {
      EXPECT_EQ(fs::status(c.real).permissions(),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
          << c.name;
    }
    std::set<std::string> after = Names(dir_), afterAway = Names(away);
    (fs::path(c.real).parent_path() == away ? afterAway : after).erase(fs::path(c.real).filename().string());
    (fs::path(c.real).parent_path() == away ? beforeAway : before).erase(fs::path(c.real).filename().string());
    EXPECT_EQ(after, before) << c.name << ": a file left beside the link";
    EXPECT_EQ(afterAway, beforeAway) << c.name << ": a file left beside the file";
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "scratch") fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(away)) fs::remove_all(entry.path());
  }
  fs::remove_all(away);
  // A cycle of links names no file: bad input.
  fs::create_symlink("b.wav", dir_ / "a.wav");
  fs::create_symlink("a.wav", dir_ / "b.wav");
  const Finished loop = RunToEnd({"-d", "1", "-o", (dir_ / "a.wav").string()}, Scratch());
  EXPECT_EQ(loop.status, 2) << loop.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "a.wav"));
}

// `-o -` on a terminal would print binary: refused before a byte is
// written, as flac and gzip refuse.
TEST_F(RenderOutputTest, StandardOutputOnATerminalIsRefused) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  std::optional<int> status;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-d", "1", "-o", "-"}, std::vector<std::string>{"-o", "-"}}) {
    Program program(args, terminal, Scratch() / "err");
    status = program.Wait(20s);
    const std::string err = Contents(Scratch() / "err");
    EXPECT_EQ(status, 2) << err;
    EXPECT_EQ(err,
              "signal-generator: --output -: standard output is a terminal; redirect it to a file or a pipe\n");
  }
  // Nor by its name, or the terminal's own.
  for (const std::string& name : std::vector<std::string>{"/dev/stdout", "/dev/fd/1", ptsname(master)}) {
    Program program({"-d", "1", "-o", name}, terminal, Scratch() / "err");
    status = program.Wait(20s);
    const std::string err = Contents(Scratch() / "err");
    EXPECT_EQ(status, 2) << name << ": " << err;
    EXPECT_NE(err.find("is a terminal"), std::string::npos) << name << ": " << err;
  }
  close(terminal);
  // Nothing reached the terminal: its other side has nothing to read.
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char byte = 0;
  const ssize_t n = read(master, &byte, 1);
  EXPECT_TRUE(n <= 0) << "the render wrote to the terminal";
  close(master);
}

// Each extension a render takes gets its own container, in every sample
// format it holds, with the samples the WAV render of the same options
// holds.
TEST_F(RenderOutputTest, EachExtensionGetsItsContainerWithTheSameSamples) {
  struct Type {
    const char* name;
    int container;
  };
  const Type types[] = {{"out.wav", SF_FORMAT_WAV},   {"out.WAV", SF_FORMAT_WAV},   {"out.flac", SF_FORMAT_FLAC},
                        {"out.Flac", SF_FORMAT_FLAC}, {"out.aiff", SF_FORMAT_AIFF}, {"out.aif", SF_FORMAT_AIFF},
                        {"out.AIFF", SF_FORMAT_AIFF}, {"out.caf", SF_FORMAT_CAF},   {"out.w64", SF_FORMAT_W64},
                        {"out.W64", SF_FORMAT_W64}};
  constexpr struct {
    SampleFormat format;
    int subformat;
  } kFormats[] = {{SampleFormat::S16, SF_FORMAT_PCM_16},
                  {SampleFormat::S24, SF_FORMAT_PCM_24},
                  {SampleFormat::S32, SF_FORMAT_PCM_32},
                  {SampleFormat::F32, SF_FORMAT_FLOAT}};
  for (const auto& f : kFormats) {
    const StreamFormat format{48000, f.format};
    const std::vector<std::string> args =
        With(kChannels, {"-d", "0.3", "-R", "48000", "-f", SampleFormatName(f.format), "-o"});
    const std::vector<std::int32_t> want = DecodeStream(format, PlainStreamBytes(format, 14400, kSettings));
    SF_INFO wavInfo;
    ASSERT_EQ(RunToEnd(With(args, {(dir_ / "reference.wav").string()}), Scratch()).status, 0);
    const std::vector<std::int32_t> wav = ReadSamples(dir_ / "reference.wav", wavInfo);
    ASSERT_EQ(wav, want) << SampleFormatName(f.format) << ": the WAV render is not the stream";
    for (const Type& t : types) {
      const std::string name = std::string(t.name) + " " + SampleFormatName(f.format);
      const bool flacCannot = t.container == SF_FORMAT_FLAC && f.format != SampleFormat::S16 &&
                              f.format != SampleFormat::S24;
      const Finished run = RunToEnd(With(args, {(dir_ / t.name).string()}), Scratch());
      if (flacCannot) {
        // FLAC has no 32-bit or float samples: refused before the render.
        EXPECT_EQ(run.status, 2) << name << ": " << run.err;
        EXPECT_EQ(run.err.rfind("signal-generator: --format: ", 0), 0u) << name << ": " << run.err;
        EXPECT_FALSE(fs::exists(dir_ / t.name)) << name;
        continue;
      }
      ASSERT_EQ(run.status, 0) << name << ": " << run.err;
      SF_INFO info;
      const std::vector<std::int32_t> got = ReadSamples(dir_ / t.name, info);
      EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, t.container) << name;
      EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, f.subformat) << name;
      EXPECT_EQ(info.samplerate, 48000) << name;
      EXPECT_EQ(info.channels, 2) << name;
      EXPECT_EQ(got, wav) << name << ": samples differ from the WAV render";
      if (t.container == SF_FORMAT_AIFF) {
        // AIFF's integer samples are big-endian (float ones go in AIFC).
        EXPECT_EQ(info.format & SF_FORMAT_ENDMASK, 0) << name;
        EXPECT_EQ(Contents(dir_ / t.name).substr(8, 4), f.format == SampleFormat::F32 ? "AIFC" : "AIFF") << name;
      }
      fs::remove(dir_ / t.name);
    }
    fs::remove(dir_ / "reference.wav");
  }
}

// Any other name, lossy containers included, is refused before anything
// is written, in one line that lists what is taken.
TEST_F(RenderOutputTest, AnyOtherFileTypeIsRefusedBeforeTheRender) {
  const std::string allowed =
      "unknown file type (allowed: .wav, .flac, .aiff, .aif, .caf, .w64; a test signal is written losslessly or "
      "not at all)\n";
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"x.mp3", "x.mp3"},       {"x.ogg", "x.ogg"},         {"x.opus", "x.opus"}, {"x.MP3", "x.MP3"},
      {"x.txt", "x.txt"},       {"noextension", "noextension"}, {"x.", "x."},    {"x.wav.gz", "x.wav.gz"},
      {"x.wave", "x.wave"},     {"wav", "wav"},
      // A control character in the name is shown escaped.
      {"x\x1b[2J.mp3", "x\\x1b[2J.mp3"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& duration : {std::vector<std::string>{"-d", "1"}, {}}) {
      const Finished run = RunToEnd(With(duration, {"-o", (dir_ / c.name).string()}), Scratch());
      EXPECT_EQ(run.status, 2) << c.shown << ": " << run.err;
      EXPECT_EQ(run.err, "signal-generator: --output: '" + dir_.string() + "/" + c.shown + "': " + allowed);
      EXPECT_TRUE(Names(dir_).empty()) << c.shown << " left a file";
    }
  }
  // A FIFO or a device gets WAV whatever its name.
  const fs::path fifo = dir_ / "tap.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Process reader({"/bin/sh", "-c", "cat '" + fifo.string() + "' > '" + (Scratch() / "copy").string() + "'"});
  const Finished run = RunToEnd(With(kChannels, {"-d", "1", "-o", fifo.string()}), Scratch());
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(reader.Wait(10s).has_value());
  EXPECT_EQ(Contents(Scratch() / "copy").substr(0, 4), "RIFF");
  EXPECT_EQ(RunToEnd({"-d", "1", "-o", "/dev/null"}, Scratch()).status, 0);
  // A disc or a socket is never written to.
  const fs::path disc = dir_ / "disc.wav";
  if (mknod(disc.c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0) {
    const Finished toDisc = RunToEnd({"-d", "1", "-o", disc.string()}, Scratch());
    EXPECT_EQ(toDisc.status, 2) << toDisc.err;
    EXPECT_NE(toDisc.err.find("is a block device"), std::string::npos) << toDisc.err;
  }
  const fs::path socketPath = dir_ / "socket.wav";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Finished toSocket = RunToEnd({"-d", "1", "-o", socketPath.string()}, Scratch());
  close(listener);
  EXPECT_EQ(toSocket.status, 2) << toSocket.err;
  EXPECT_NE(toSocket.err.find("is a socket"), std::string::npos) << toSocket.err;
}

// A render killed outright (SIGKILL, a crash, a power cut) leaves no
// file behind: it writes an unnamed file until it is complete.
TEST_F(RenderOutputTest, ARenderKilledOutrightLeavesNoFile) {
  // Where the filesystem has no unnamed files the program keeps a named
  // temporary, which a SIGKILL leaves by necessity.
  const int unnamed = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) GTEST_SKIP() << "no O_TMPFILE here: " << std::strerror(errno);
  close(unnamed);
  std::ofstream(dir_ / "big.wav") << "the old file\n";
  const std::set<std::string> before = Names(dir_);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Over a day: far longer than the test lasts.
  Program render({"-d", "100000", "-o", (dir_ / "big.wav").string()}, out, Scratch() / "err");
  close(out);
  ASSERT_TRUE(WaitUntil([&] { return LargestOpenFileIn(render.Pid(), dir_) > 4000000; }, 60s))
      << "the render did not write";
  render.Signal(SIGKILL);
  ASSERT_EQ(render.Wait(10s), 128 + SIGKILL);
  EXPECT_EQ(Names(dir_), before) << "a killed render left a file";
  EXPECT_EQ(Contents(dir_ / "big.wav"), "the old file\n");
}

// The bytes a pipe reads, up to `bytes` of them or its end.
std::string ReadUpTo(int fd, std::size_t bytes) {
  std::string got;
  char buffer[65536];
  while (got.size() < bytes) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, bytes - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Without -d a pipe gets an endless stream, its sizes "unknown": the
// samples for as long as it is read; the reader leaving ends it quietly.
TEST_F(RenderOutputTest, APipeWithoutADurationGetsAnEndlessStreamUntilItsReaderLeaves) {
  const std::uint64_t seconds = 3;  // read, of a stream without end
  const std::string want = PlainHeader(44100, 1, 16, 0xFFFFFFFFull) +
                           AsText(PlainStreamBytes({}, seconds * 44100, kSettings));
  for (const bool named : {false, true}) {
    const char* name = named ? "a named FIFO" : "standard output";
    const fs::path fifo = dir_ / "tap.wav";
    int pipeEnds[2] = {-1, -1};
    int readEnd = -1;
    std::optional<Program> program;
    if (named) {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
      program.emplace(With(kChannels, {"-o", fifo.string()}), none, Scratch() / "err");
      close(none);
      // Opened without waiting for a writer, then read once the program
      // has opened its end and written (a bounded wait, should it never).
      readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(readEnd, 0);
      pollfd ready{readEnd, POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 10000), 1) << "nothing came through the FIFO: " << Contents(Scratch() / "err");
      fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
    } else {
      ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
      program.emplace(With(kChannels, {"-o", "-"}), pipeEnds[1], Scratch() / "err");
      close(pipeEnds[1]);
      readEnd = pipeEnds[0];
    }
    ASSERT_GE(readEnd, 0);
    const std::string got = ReadUpTo(readEnd, want.size());
    EXPECT_EQ(got.substr(0, 44), want.substr(0, 44)) << name << ": not a header of unknown sizes";
    EXPECT_TRUE(got == want) << name << ": the stream differs from the signal";
    EXPECT_FALSE(program->Wait(0ms).has_value()) << name << ": an endless stream ended";
    close(readEnd);
    EXPECT_EQ(program->Wait(std::chrono::milliseconds(static_cast<long>(10000 * TimeBound(1.0)))), 0)
        << name << ": " << Contents(Scratch() / "err");
    EXPECT_EQ(Contents(Scratch() / "err"), "") << name;
    fs::remove(fifo);
  }
}

// A device without -d, and a stream past 4 GiB to a pipe or a device,
// run until a signal ends them: the endless one as asked (0), the one of
// a length cut short (128 + the signal).
TEST_F(RenderOutputTest, ADeviceOrAStreamPast4GiBRunsUntilASignal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool stdoutPipe;  // else /dev/null
  };
  // 30000 s at 44100 Hz s16: about 5.3 GB.
  const Case cases[] = {
      {"/dev/null without -d", {"-o", "/dev/null"}, false},
      {"-o - on /dev/null past 4 GiB", {"-d", "30000", "-o", "-"}, false},
      {"-o /dev/null past 4 GiB", {"-d", "30000", "-o", "/dev/null"}, false},
      {"-o - on a pipe past 4 GiB", {"-d", "30000", "-o", "-"}, true},
  };
  for (const Case& c : cases) {
    int ends[2] = {-1, -1};
    if (c.stdoutPipe) {
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    }
    const int out = c.stdoutPipe ? ends[1] : open("/dev/null", O_WRONLY | O_CLOEXEC);
    Program program(c.args, out, Scratch() / "err");
    close(out);
    if (c.stdoutPipe) {
      // The sizes say "unknown" rather than a wrong length.
      EXPECT_EQ(ReadUpTo(ends[0], 44), PlainHeader(44100, 1, 16, 0xFFFFFFFFull)) << c.name;
      ASSERT_EQ(ReadUpTo(ends[0], 1 << 20).size(), 1u << 20) << c.name;
    } else {
      // Under way: it has written a few megabytes.
      const fs::path io = "/proc/" + std::to_string(program.Pid()) + "/io";
      EXPECT_TRUE(WaitUntil([&] {
        std::ifstream in(io);
        for (std::string key; in >> key;) {
          long long value = 0;
          in >> value;
          if (key == "wchar:") return value > 4000000;
        }
        return false;
      }, 30s)) << c.name << ": " << Contents(Scratch() / "err");
    }
    // The reader goes on reading, as a player does, until the program has
    // gone: what is looked at here is the signal ending a long stream (a
    // reader that has stopped is cli_tests' AnInterruptedRenderToAStalledPipeEnds).
    std::thread reading;
    if (c.stdoutPipe) reading = std::thread([fd = ends[0]] {
      char sink[65536];
      while (read(fd, sink, sizeof sink) > 0) {
      }
    });
    program.Signal(SIGINT);
    const bool endless = std::find(c.args.begin(), c.args.end(), "-d") == c.args.end();
    const std::optional<int> status = program.Wait(10s);
    EXPECT_EQ(status, endless ? 0 : 128 + SIGINT) << c.name << ": " << Contents(Scratch() / "err");
    if (!status) {
      program.Signal(SIGKILL);
      program.Wait(10s);
    }
    if (reading.joinable()) reading.join();
    if (c.stdoutPipe) close(ends[0]);
  }
}

// A stream of a length whose reader leaves early has failed: status 1 and
// the system's word for it, not a death by SIGPIPE.
TEST_F(RenderOutputTest, AReaderLeavingAStreamOfALengthIsAFailure) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  Program program({"-d", "100", "-o", "-"}, ends[1], Scratch() / "err");
  close(ends[1]);
  EXPECT_EQ(ReadUpTo(ends[0], 4096).size(), 4096u);
  close(ends[0]);
  EXPECT_EQ(program.Wait(10s), 1);
  EXPECT_EQ(Contents(Scratch() / "err"), "signal-generator: --output -: Broken pipe\n");
}

// A regular file needs a length, however it is named: refused before a
// byte is written.
TEST_F(RenderOutputTest, ARegularFileWithoutADurationIsRefused) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "-"},
                                               std::vector<std::string>{"-o", (dir_ / "x.wav").string()}}) {
    const Finished run = RunToEnd(args, Scratch());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("needs --duration"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "something was written";
    EXPECT_TRUE(Names(dir_).empty());
  }
}

// A WAV file is the plain 44-byte RIFF/WAVE a pipe gets, byte for byte,
// which every reader takes: libsndfile and sox.
TEST_F(RenderOutputTest, AWavFileIsThePlainHeaderAPipeGetsByteForByte) {
  const fs::path file = dir_ / "tone.wav";
  ASSERT_EQ(RunToEnd(With(kChannels, {"-d", "1", "-o", file.string()}), Scratch()).status, 0);
  const std::string all = Contents(file);
  EXPECT_EQ(all.substr(0, 44), PlainHeader(44100, 1, 16, 44100));
  EXPECT_EQ(all.size(), 44u + 44100 * 4);
  bool warned = true;
  EXPECT_EQ(SoxInfo("-t", file, &warned), "wav");
  EXPECT_FALSE(warned);
  EXPECT_EQ(SoxInfo("-r", file), "44100");
  EXPECT_EQ(SoxInfo("-c", file), "2");
  EXPECT_EQ(SoxInfo("-b", file), "16");
  EXPECT_EQ(SoxInfo("-s", file), "44100");

  struct Case {
    std::int32_t rate;
    SampleFormat format;
    std::uint16_t tag, bits;
    const char* soxEncoding;
  };
  const Case cases[] = {{44100, SampleFormat::S16, 1, 16, "Signed Integer PCM"},
                        {48000, SampleFormat::S24, 1, 24, "Signed Integer PCM"},
                        {96000, SampleFormat::S32, 1, 32, "Signed Integer PCM"},
                        {192000, SampleFormat::F32, 3, 32, "Floating Point PCM"}};
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.rate) + " Hz " + SampleFormatName(c.format);
    const std::vector<std::string> args =
        With(kChannels, {"-d", "0.25", "-R", std::to_string(c.rate), "-f", SampleFormatName(c.format), "-o"});
    ASSERT_EQ(RunToEnd(With(args, {file.string()}), Scratch()).status, 0) << name;
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Program piped(With(args, {"-"}), ends[1], Scratch() / "err");
    close(ends[1]);
    const std::string fromPipe = ReadUpTo(ends[0], SIZE_MAX);
    close(ends[0]);
    EXPECT_EQ(piped.Wait(10s), 0) << name;
    const std::uint64_t frames = static_cast<std::uint64_t>(c.rate) / 4;
    const StreamFormat format{c.rate, c.format};
    const std::string want = PlainHeader(static_cast<std::uint32_t>(c.rate), c.tag, c.bits, frames) +
                             AsText(PlainStreamBytes(format, frames, kSettings));
    EXPECT_TRUE(Contents(file) == want) << name << ": the file is not the plain header and the stream";
    EXPECT_TRUE(fromPipe == want) << name << ": the pipe's bytes are not the plain header and the stream";
    // sox reads a float WAV without the fmt chunk's extension and fact
    // chunk (the plain header a pipe has always had) with a warning.
    bool warned = false;
    EXPECT_EQ(SoxInfo("-r", file, &warned), std::to_string(c.rate)) << name;
    EXPECT_EQ(warned, c.format == SampleFormat::F32) << name;
    EXPECT_EQ(SoxInfo("-b", file), std::to_string(c.bits)) << name;
    EXPECT_EQ(SoxInfo("-s", file), std::to_string(frames)) << name;
    EXPECT_EQ(SoxInfo("-e", file), c.soxEncoding) << name;
  }
}

}  // namespace
