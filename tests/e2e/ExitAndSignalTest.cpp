// How the program ends, from the command line: a report it could not write
// is a failure; a stop signal at any moment ends a run without a window by
// one rule, the device released; no display is a message, never an abort.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FifoRecorder.h"
#include "support/Process.h"
#include "support/PulseServer.h"
#include "support/Wait.h"
#include "support/X11Session.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

struct Finished {
  int status;
  std::string err;
};

std::string Contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `script` in sh with $0 the program, to its end; what it printed on
// stderr (and on stdout, where the script leaves stdout alone).
Finished RunShell(const std::string& script, const fs::path& errFile) {
  Process process({"sh", "-c", script, SIGGEN_APP_PATH}, errFile.string());
  const std::optional<int> status = process.Wait(60s);
  return {status.value_or(-1), Contents(errFile)};
}

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Whether a process blocks all four stop signals: it has reached the point
// from which it takes them itself.
bool BlocksStopSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      if ((mask & (1ull << (signal - 1))) == 0) return false;
    return true;
  }
  return false;
}

class ExitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PulseServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    char dir[] = "/tmp/siggen-exit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    unsetenv("DISPLAY");
    if (!server_->Running()) server_->Start();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  static inline std::unique_ptr<PulseServer> server_;
};

// Every report, list or help that could not be written fails with one line
// and status 1, as GNU tools do; the same written whole is status 0.
TEST_F(ExitTest, AReportThatCannotBeWrittenIsAFailure) {
  struct Case {
    std::string args;
    int statusWritten;  // with stdout to /dev/null
  };
  const Case cases[] = {
      {"--help", 0}, {"--version", 0}, {"-L", 0}, {"--verify -d 1", 0}, {"--verify -d 1 --json", 0},
  };
  for (const Case& c : cases) {
    const Finished written = RunShell("exec \"$0\" " + c.args + " >/dev/null", dir_ / "err");
    EXPECT_EQ(written.status, c.statusWritten) << c.args << ": " << written.err;
    for (const std::string redirect : {">/dev/full", ">&-"}) {
      const Finished run = RunShell("exec \"$0\" " + c.args + " " + redirect, dir_ / "err");
      EXPECT_EQ(run.status, 1) << c.args << " " << redirect << ": " << run.err;
      EXPECT_NE(run.err.find("signal-generator: write error: "), std::string::npos)
          << c.args << " " << redirect << ": " << run.err;
      // The one line is the last: a run may say other things before it.
      EXPECT_EQ(run.err.rfind("signal-generator: write error"), run.err.rfind('\n', run.err.size() - 2) + 1)
          << c.args << " " << redirect << ": " << run.err;
    }
  }
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run without a window alike at
// every moment, before the first sample as an hour in, and the stream is
// always gone from the server: a play without an end of its own ends as
// asked (0); one of a duration was cut short (128 + the signal).
TEST_F(ExitTest, StopSignalsEndPlayingWithoutAWindowByOneRuleAtEveryMoment) {
  enum class Moment { Starting, Playing };
  struct Case {
    int signal;
    Moment moment;
    bool duration;
    int second = 0;  // sent right after the first, while the run ends
  };
  std::vector<Case> cases;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    for (const Moment moment : {Moment::Starting, Moment::Playing}) cases.push_back({signal, moment, false});
  cases.push_back({SIGTERM, Moment::Playing, true});
  cases.push_back({SIGHUP, Moment::Starting, true});
  // A second signal while the first ends the run changes nothing.
  cases.push_back({SIGINT, Moment::Playing, false, SIGQUIT});
  cases.push_back({SIGINT, Moment::Playing, false, SIGINT});
  cases.push_back({SIGTERM, Moment::Playing, true, SIGTERM});
  for (const Case& c : cases) {
    const std::string what = std::string(strsignal(c.signal)) + (c.moment == Moment::Starting ? " starting" : " playing") +
                             (c.duration ? " with -d" : "") + (c.second != 0 ? " and again" : "");
    std::vector<std::string> command{SIGGEN_APP_PATH, "-n"};
    if (c.duration) command.insert(command.end(), {"-d", "3600"});
    FifoRecorder recorder(server_->FifoPath());
    Process player(command, (dir_ / "err").string());
    if (c.moment == Moment::Starting) {
      ASSERT_TRUE(WaitUntil([&] { return BlocksStopSignals(player.Pid()) || !player.Running(); }, 10s)) << what;
    } else {
      ASSERT_NE(recorder.WaitForSound(10s), SIZE_MAX) << what << ": nothing reached the sink";
    }
    player.Signal(c.signal);
    if (c.second != 0) {
      std::this_thread::sleep_for(1ms);
      player.Signal(c.second);
    }
    const std::optional<int> status = player.Wait(5s);
    ASSERT_TRUE(status.has_value()) << what << " did not end the program";
    EXPECT_EQ(*status, c.duration ? 128 + c.signal : 0) << what << ": " << Contents(dir_ / "err");
    EXPECT_TRUE(WaitUntil([] { return server_->Streams() == 0; }, 2s)) << what << ": the stream stayed";
  }
}

// Without a display the window cannot open: one line saying so and how to
// play without one, status 2, never Qt's abort; a Wayland session without
// Qt's Wayland plugin falls back to X11.
TEST_F(ExitTest, NoDisplayIsOneLineAndStatusTwo) {
  const std::string plain = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=" + dir_.string();
  const std::string environments[] = {
      plain,
      plain + " DISPLAY=:8765",
      plain + " WAYLAND_DISPLAY=wayland-8765",
      plain + " QT_QPA_PLATFORM=wayland",
      plain + " QT_QPA_PLATFORM=xcb",
  };
  fs::permissions(dir_, fs::perms::owner_all);
  for (const std::string& environment : environments) {
    for (const std::string args : {"", "-p", "-l meander,1000,20000 -p"}) {
      const Finished run = RunShell("exec " + environment + " \"$0\" " + args, dir_ / "err");
      EXPECT_EQ(run.status, 2) << environment << " " << args << ": " << run.err;
      EXPECT_EQ(run.err.rfind("signal-generator: cannot open the window: ", 0), 0u) << environment << ": " << run.err;
      EXPECT_NE(run.err.find("-n plays without a window"), std::string::npos) << run.err;
      EXPECT_EQ(Lines(run.err), 1u) << environment << ": " << run.err;
      EXPECT_EQ(server_->Streams(), 0) << "nothing may play";
    }
  }
  X11Session x11;
  for (const std::string environment : {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-8765"}) {
    Process window({"env", environment, SIGGEN_APP_PATH}, (dir_ / "err").string());
    EXPECT_NE(x11.FindWindow("Генератор", 20s), "") << environment << ": no window on X11: " << Contents(dir_ / "err");
    window.Signal(SIGTERM);
    const std::optional<int> status = window.Wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << environment;
    EXPECT_TRUE(WaitUntil([&] { return x11.CountWindows("Генератор") == 0; }, 5s));
  }
}

}  // namespace
