// Playing without a window on a private PipeWire desktop stack: a duration
// played exactly, and stalls. The graph holds only a period for a client, so a stall of the
// program is heard: the graph's cycles run on without it. Each such loss
// must be reported once, with its length, and the signal must go on where
// it stopped. (PulseAudio and ALSA, whose buffers cover 300 ms, have the
// same table in cli_tests.)
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/OfflineSignal.h"
#include "support/PipeWireStack.h"
#include "support/Process.h"
#include "support/SinkLosses.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

constexpr std::size_t kFramesPerSecond = 44100;
constexpr double kBlockMs = 1000.0 * kBlockFrames / kFramesPerSecond;
const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};

struct StallCase {
  const char* name;
  bool server;  // the PipeWire daemon stalls, not the program
  std::chrono::milliseconds stall;
  int dropoutLines;
  int status;
};

// The recorder's first reads after the first sound, for a failure's log:
// frames recorded by each, and when it returned.
std::string FirstReads(const FifoRecorder& recorder, std::size_t start) {
  std::ostringstream text;
  const std::vector<FifoRecorder::Arrival> arrivals = recorder.Arrivals();
  const auto first = recorder.ArrivalOf(start);
  int shown = 0;
  for (const auto& [frames, at] : arrivals) {
    if (frames < start) continue;
    text << "  " << frames - start << " at " << std::chrono::duration<double, std::milli>(at - first).count() << "\n";
    if (++shown == 40) break;
  }
  return text.str();
}

class PipeWireCommandLineTest : public testing::TestWithParam<StallCase> {
 protected:
  static void SetUpTestSuite() { stack_ = std::make_unique<PipeWireStack>(); }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    if (!stack_->Running()) stack_->Start();
    char dir[] = "/tmp/siggen-pwstall-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    stack_->Thaw();
    fs::remove_all(dir_);
  }
  static inline std::unique_ptr<PipeWireStack> stack_;
  fs::path dir_;
};

TEST_P(PipeWireCommandLineTest, IsReportedOnceWithItsLengthAndPlaybackGoesOn) {
  const StallCase& c = GetParam();
  FifoRecorder recorder(stack_->FifoPath());
  Process player({SIGGEN_APP_PATH, "-n", "-d", "8", "-l", "sine,1000,20000", "-r", "meander,440,15000"},
                 (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(2 * kFramesPerSecond, 10s)) << "nothing reached the sink";
  const auto stall = [&](int signal) {
    if (c.server)
      signal == SIGSTOP ? stack_->Freeze() : stack_->Thaw();
    else
      player.Signal(signal);
  };
  stall(SIGSTOP);
  std::this_thread::sleep_for(c.stall);
  stall(SIGCONT);
  const std::optional<int> status = player.Wait(20s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  std::stringstream text;
  text << std::ifstream(dir_ / "err").rdbuf();
  const std::string err = text.str();
  EXPECT_EQ(*status, c.status) << err;
  std::vector<std::string> dropouts = LinesWith(err, "dropout at ");
  if (c.server && c.status != 1) {
    // A frozen daemon's graph catches up as it can once it runs again: on a
    // busy (or sanitized) machine in more than one step, each a real loss
    // the program must tell. What cannot happen is more loss than the freeze
    // lasted (a loss told twice) or none told: the reports together lie
    // between a block and the freeze, a block of slack for the period the
    // graph held.
    const auto framesOf = [](const std::string& line) {
      const std::size_t open = line.find(" ms (");
      return open == std::string::npos ? 0L : std::atol(line.c_str() + open + 5);
    };
    ASSERT_GE(dropouts.size(), 1u) << err;
    long lost = 0;
    for (const std::string& line : dropouts) lost += framesOf(line);
    const long freezeFrames = long(c.stall.count()) * long(kFramesPerSecond) / 1000;
    EXPECT_GE(lost, long(kBlockFrames)) << err;
    EXPECT_LE(lost, freezeFrames + long(kBlockFrames)) << err;
    if (dropouts.size() > 1) {
      EXPECT_EQ(LinesWith(err, std::to_string(dropouts.size()) + " dropouts, ").size(), 1u) << err;
      EXPECT_EQ(LinesWith(err, "(" + std::to_string(lost) + " frames) lost in all").size(), 1u) << err;
    }
    dropouts.resize(1);
  }
  if (c.status == 1) {
    ASSERT_EQ(int(dropouts.size()), c.dropoutLines) << err;
    EXPECT_EQ(LinesWith(err, "the audio output device failed").size(), 1u) << err;
    return;
  }
  ASSERT_GE(dropouts.size(), 1u) << err;
  EXPECT_EQ(LinesWith(err, " lost in all").size(), 1u) << "no summary line: " << err;
  EXPECT_NE(dropouts[0].find("on PipeWire"), std::string::npos) << dropouts[0];
  // A frozen daemon's graph and pipe sink stop with it and catch up as
  // they can: there is no length to check the report against.
  if (c.server) return;

  // What the sink shows lost: the cycles the graph ran without the stream
  // (the pipe sink writes nothing for them, so its data arrive that much
  // later than their count says) and any zeros inserted or frames skipped
  // in the samples, which must be the signal, resumed where it stopped.
  // A busy machine may lose a cycle of its own now and then, for real: it
  // must be told too, and nothing told that the sink does not show.
  // The sink may still be passing on the last of the 8 s when the program
  // has ended.
  constexpr std::size_t kPlayed = 8 * kFramesPerSecond;
  std::vector<std::int16_t> got;
  std::size_t start = kNotFound;
  WaitUntil(
      [&] {
        got = recorder.Samples();
        start = FirstSoundingFrame(got);
        return start != kNotFound && got.size() / 2 >= start + kPlayed;
      },
      10s);
  ASSERT_NE(start, kNotFound);
  const std::size_t end = LastSoundingFrame(got) + 1;
  std::string trouble;
  std::vector<Stretch> heard =
      SampleGaps(got, start, end, OfflineStream(kPlayed / kBlockFrames + 2, kSettings), recorder, trouble, 0, kPlayed);
  EXPECT_EQ(trouble, "") << err;
  const std::vector<Stretch> skipped = SkippedCycles(LatenessOf(recorder.Arrivals(), start, start, end));
  heard.insert(heard.end(), skipped.begin(), skipped.end());
  std::ostringstream seen;
  for (const Stretch& s : heard) seen << "  " << s.frames << " frames at " << s.at << " s (" << s.zeros << " zeros)\n";
  EXPECT_EQ(Unmatched(heard, Reports(err), {}), "") << "the sink:\n" << seen.str() << "the program:\n" << err << "the sink's first reads (frames at ms from the first sound):\n" << FirstReads(recorder, start);
  // Among the reports, the stall's own, once: what was lost is the stall
  // but for the period the graph held.
  const auto reportedMs = [](const std::string& line) {
    const std::size_t at = line.find(" into the run: ");
    return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + 15);
  };
  const std::size_t own = std::count_if(dropouts.begin(), dropouts.end(), [&](const std::string& line) {
    return std::fabs(reportedMs(line) - double(c.stall.count())) < kBlockMs;
  });
  EXPECT_EQ(own, 1u) << "the stall of " << c.stall.count() << " ms, told once:\n" << err;
}

// Each sink by its node name, then its description as the desktop's tools
// show it: a pipe sink has no node.description, so its nick or name.
TEST_F(PipeWireCommandLineTest, ListsEverySinkWithADescription) {
  Process lister({SIGGEN_APP_PATH, "-L"}, (dir_ / "out").string());
  const std::optional<int> status = lister.Wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  std::stringstream text;
  text << std::ifstream(dir_ / "out").rdbuf();
  const std::string out = text.str();
  const std::size_t sink = out.find("pipe\n");
  ASSERT_EQ(sink, 0u) << out;
  const std::size_t line = out.find('\n', sink) + 1;
  const std::string description = out.substr(line, out.find('\n', line) - line);
  EXPECT_EQ(description.find_first_not_of(' '), 4u) << "an empty description: '" << description << "'";
}

// A duration is a number of frames: exactly that many are heard, the signal
// sample for sample, and then the program ends.
TEST_F(PipeWireCommandLineTest, PlaysExactlyItsDurationThenEnds) {
  for (const auto& [seconds, frames] : {std::pair{"1.5", std::size_t{66150}}, std::pair{"0.001", std::size_t{44}}}) {
    FifoRecorder recorder(stack_->FifoPath());
    Process player({SIGGEN_APP_PATH, "-n", "-d", seconds, "-l", "sine,1000,20000", "-r", "meander,440,15000"},
                   (dir_ / "err").string());
    const std::optional<int> status = player.Wait(20s);
    ASSERT_TRUE(status.has_value()) << "it did not end after " << seconds << " s";
    EXPECT_EQ(*status, 0) << seconds;
    // This pipe sink stops writing when no stream plays: what was played
    // has arrived once as many frames have sounded as were asked for, and
    // the sink has written nothing more for a while.
    const auto sounding = [&] {
      const std::vector<std::int16_t> heard = recorder.Samples();
      std::size_t n = 0;
      for (std::size_t f = 0; f < heard.size() / 2; ++f) n += heard[2 * f + 1] != 0;  // the meander
      return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return sounding() >= frames; }, 10s)) << seconds;
    std::size_t seen = recorder.FrameCount();
    auto still = std::chrono::steady_clock::now();
    WaitUntil([&] {
      if (recorder.FrameCount() != seen) {
        seen = recorder.FrameCount();
        still = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - still > 300ms;
    }, 10s);
    const std::vector<std::int16_t> got = recorder.Samples();
    EXPECT_EQ(sounding(), frames) << seconds;
    const std::size_t start = FirstSoundingFrame(got);
    ASSERT_NE(start, kNotFound);
    std::vector<std::int16_t> want = OfflineStream(frames / kBlockFrames + 1, kSettings);
    want.resize(2 * frames);
    std::size_t first = 0;
    EXPECT_EQ(DifferingFrames(got, start, want, &first), 0u) << seconds << ": first differing frame " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, PipeWireCommandLineTest,
    testing::Values(StallCase{"ProgramStoppedFor300msIsOneDropout", false, 300ms, 1, 3},
                    StallCase{"ProgramStoppedFor1500msIsOneDropout", false, 1500ms, 1, 3},
                    StallCase{"ServerFrozenFor1sIsOneDropout", true, 1000ms, 1, 3},
                    StallCase{"ServerFrozenFor3sHasFailed", true, 3000ms, 0, 1}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

}  // namespace
