// The program's devices from the command line on the sound stack named by
// SIGGEN_TEST_STACK: what -L lists can be played to, the default comes
// first and is marked, every line names the stack, text the stack holds is
// printed escaped, and a device that fails mid-play is told with its
// stack and why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/Process.h"
#include "support/SoundStack.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

// One entry of -L: the name line and the description line under it.
struct Listed {
  std::string name, description;
  bool Capture() const { return description.find(", capture") != std::string::npos; }
  bool Default() const {
    const std::string mark = ", default)";
    return description.size() >= mark.size() &&
           description.compare(description.size() - mark.size(), mark.size(), mark) == 0;
  }
};

std::string ReadAll(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class DeviceListTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { stack_ = MakeSoundStack(); }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    if (!stack_->Running()) stack_->Start();
    SettleSink(*stack_);
    dir_ = fs::path(SIGGEN_ARTIFACT_DIR) / ("list-" + stack_->Name());
    fs::create_directories(dir_);
  }

  // Runs -L to its end: its standard output, split into entries.
  std::vector<Listed> List(std::string* raw = nullptr) {
    int status = -1;
    const std::string out = RunAndCapture({SIGGEN_APP_PATH, "-L"}, 30s, &status);
    EXPECT_EQ(status, 0) << out;
    if (raw != nullptr) *raw = out;
    std::vector<Listed> entries;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("    ", 0) == 0) {
        EXPECT_FALSE(entries.empty()) << "a description before any name:\n" << out;
        if (!entries.empty()) entries.back().description = line.substr(4);
      } else {
        EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << out;
        entries.push_back({line, ""});
      }
    }
    return entries;
  }

  void TearDown() override {
    if (restoreRc_) restoreRc_();
  }

  static inline std::unique_ptr<SoundStack> stack_;
  fs::path dir_;
  // Puts back a configuration a test added to.
  std::function<void()> restoreRc_;
};

// The outputs come first, the default at their head and marked as such,
// every description ends with the stack's name; none is listed that the
// program cannot play to (on plain ALSA: rate converters and plugins whose
// server is not there), and each one it lists plays.
TEST_F(DeviceListTest, ListsWhatPlaysTheDefaultFirstEachWithItsStack) {
  const std::vector<Listed> listed = List();
  ASSERT_FALSE(listed.empty());
  EXPECT_FALSE(listed.front().Capture()) << listed.front().description;
  EXPECT_TRUE(listed.front().Default()) << listed.front().name << ": " << listed.front().description;
  if (stack_->Name() == "ALSA") {
    EXPECT_EQ(listed.front().name, "default");
  }
  int outputDefaults = 0;
  bool captureSeen = false;
  for (const Listed& entry : listed) {
    const std::string stack = "(" + stack_->Name();
    EXPECT_NE(entry.description.find(stack), std::string::npos) << entry.name << ": " << entry.description;
    if (entry.Capture()) {
      captureSeen = true;
      continue;
    }
    EXPECT_FALSE(captureSeen) << entry.name << ": an output after the capture sources";
    outputDefaults += entry.Default();
    // Plays a tenth of a second to it.
    const fs::path err = dir_ / "play.err";
    Process player({SIGGEN_APP_PATH, "-n", "-D", entry.name, "-d", "0.1"}, err.string());
    const std::optional<int> status = player.Wait(30s);
    ASSERT_TRUE(status.has_value()) << entry.name << " did not end";
    // 3: it played, and a busy machine lost a real frame of it.
    EXPECT_TRUE(*status == 0 || *status == 3) << "listed, but does not play: " << entry.name << "\n" << ReadAll(err);
  }
  EXPECT_EQ(outputDefaults, 1);
}

// A device whose description (and on ALSA, whose name) carries an escape
// sequence that would clear the screen, a colour and a newline: -L and the
// line -n prints show them escaped, never as the bytes themselves, and the
// list keeps its shape. A sound server's client sets them as any local
// client may; on ALSA they are the user's own configuration.
TEST_F(DeviceListTest, TextFromTheStackIsPrintedEscaped) {
  // In the server's module arguments: the proplist in single quotes, its
  // value in double quotes, a newline escaped with a backslash.
  const std::string description = "x\033[2Jy\\\nz\033[31mred";
  std::string name = "evil";
  std::string module;
  if (stack_->Name() == "ALSA") {
    name = "evil\033[2Jy";
    const fs::path rc = fs::path(std::getenv("HOME")) / ".asoundrc";
    const std::string kept = ReadAll(rc);
    std::ofstream(rc, std::ios::app) << "pcm.\"" << name << "\" {\n  type null\n  hint.description \"x\033[2Jy z\033[31mred\"\n}\n";
    restoreRc_ = [rc, kept] { std::ofstream(rc, std::ios::trunc) << kept; };
  } else {
    module = RunAndCapture({"pactl", "load-module", "module-null-sink", "sink_name=evil",
                            "sink_properties='device.description=\"" + description + "\"'"});
    ASSERT_FALSE(module.empty()) << "the sink did not load";
    module = module.substr(0, module.find('\n'));
  }
  std::string out;
  bool listed = false;
  // A server shows a new sink to its clients a moment after it loaded.
  ASSERT_TRUE(WaitUntil([&] {
    for (const Listed& entry : List(&out)) listed = listed || entry.name.rfind("evil", 0) == 0;
    return listed;
  }, 10s)) << out;
  EXPECT_EQ(out.find('\033'), std::string::npos) << "an escape byte reached the terminal";
  EXPECT_NE(out.find("x\\x1b[2Jy"), std::string::npos) << out;
  // (PipeWire's pulse server keeps the backslash before the newline.)
  if (!module.empty()) {
    EXPECT_NE(out.find("\\nz\\x1b[31mred"), std::string::npos) << out;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.rfind("    ", 0) == 0 || line.find(' ') == std::string::npos) << "a broken line: " << line;

  const fs::path err = dir_ / "evil.err";
  Process player({SIGGEN_APP_PATH, "-n", "-D", name, "-d", "0.1"}, err.string());
  const std::optional<int> status = player.Wait(30s);
  if (!module.empty()) RunAndCapture({"pactl", "unload-module", module});
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(*status == 0 || *status == 3) << ReadAll(err);
  const std::vector<std::string> playing = LinesWith(ReadAll(err), "signal-generator: playing ");
  ASSERT_EQ(playing.size(), 1u) << ReadAll(err);
  EXPECT_EQ(playing[0].find('\033'), std::string::npos) << "an escape byte reached the terminal";
  EXPECT_NE(playing[0].find("evil"), std::string::npos) << playing[0];
}

// The stack dies under -n: the program ends with one line that says the
// device failed, on which stack and why, in the stack's own terms.
TEST_F(DeviceListTest, AFailedDeviceIsToldWithItsStackAndWhy) {
  // What each stack's loss looks like from the program.
  const std::map<std::string, std::string> reasons = {
      {"PulseAudio", "connection terminated"},
      {"PipeWire", "the server closed the connection"},
      // The test card is a FIFO behind the file plugin, whose write fails.
      {"ALSA", "the device failed (Input/output error)"},
  };
  const fs::path err = dir_ / "failed.err";
  Process player;
  {
    FifoRecorder recorder(stack_->FifoPath());
    player = Process({SIGGEN_APP_PATH, "-n"}, err.string());
    ASSERT_TRUE(recorder.WaitForPlaying(22050, 10s)) << "nothing reached the sink";
  }
  stack_->Kill();
  const std::optional<int> status = player.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "-n did not end on a dead stack";
  EXPECT_EQ(*status, 1);
  const std::string said = ReadAll(err);
  const std::vector<std::string> failed = LinesWith(said, "signal-generator: the audio output device failed");
  ASSERT_EQ(failed.size(), 1u) << said;
  EXPECT_EQ(failed[0], "signal-generator: the audio output device failed: " + stack_->Name() + ": " +
                           reasons.at(stack_->Name()));
}

}  // namespace
