// Playing without a window on a private PulseAudio server while the server
// changes the stream's sink under it: moved to a sink at another rate and
// back, the program says when it is resampled and when it no longer is; a
// suspended sink is one dropout, as long as the sink was silent, and the
// signal goes on where it stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/OfflineSignal.h"
#include "support/Process.h"
#include "support/PulseModules.h"
#include "support/PulseServer.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRate = 44100;
const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};

class PulseSinkChangeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PulseServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->Running()) server_->Start();
    SettleSink(*server_);
    char dir[] = "/tmp/siggen-pulsechange-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static bool Pactl(const std::vector<std::string>& args) {
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), args.begin(), args.end());
    int code = -1;
    RunAndCapture(command, 10s, &code);
    return code == 0;
  }
  // The index of the one playback stream on the server, or "" where there is none.
  static std::string OnlyStream() {
    int code = -1;
    const std::string list = RunAndCapture({"pactl", "list", "short", "sink-inputs"}, 10s, &code);
    if (code != 0 || list.empty()) return "";
    return list.substr(0, list.find_first_of(" \t"));
  }
  std::string Err() const {
    std::stringstream text;
    text << std::ifstream(dir_ / "err").rdbuf();
    return text.str();
  }

  static inline std::unique_ptr<PulseServer> server_;
  fs::path dir_;
};

TEST_F(PulseSinkChangeTest, AMoveToASinkAtAnotherRateAndBackIsTold) {
  PipeSink other("at48000", 48000, "use_system_clock_for_timing=yes");
  FifoRecorder otherCard(other.FifoPath());
  FifoRecorder recorder(server_->FifoPath());
  // Without an end of its own: it plays until told to stop, however long
  // a busy machine takes over the moves.
  Process player({SIGGEN_APP_PATH, "-n", "-l", "sine,1000,20000", "-r", "meander,440,15000"}, (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(kRate, 10s)) << "nothing reached the sink";
  const std::string stream = OnlyStream();
  ASSERT_NE(stream, "");
  ASSERT_TRUE(Pactl({"move-sink-input", stream, "at48000"}));
  EXPECT_TRUE(WaitUntil([&] { return FirstSoundingFrame(otherCard.Samples()) != kNotFound; }, 10s))
      << "nothing reached the other sink";
  EXPECT_TRUE(otherCard.WaitForFrames(otherCard.FrameCount() + 48000, 10s));
  ASSERT_TRUE(Pactl({"move-sink-input", stream, "pipe"})) << "status " << player.Wait(1s).value_or(-1) << ": " << Err();
  // Heard back on the first sink before it is stopped.
  EXPECT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kRate / 2, 10s));
  player.Signal(SIGINT);
  const std::optional<int> status = player.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  const std::string err = Err();
  EXPECT_TRUE(*status == 0 || *status == 3) << err;  // 3: a move lost sound, and said so
  EXPECT_EQ(LinesWith(err, "resampled").size(), 2u) << err;
  const std::size_t away = err.find("signal-generator: resampled to 48000 Hz by the server\n");
  const std::size_t back = err.find("signal-generator: no longer resampled: the server plays 44100 Hz again\n");
  ASSERT_NE(away, std::string::npos) << err;
  ASSERT_NE(back, std::string::npos) << err;
  EXPECT_LT(away, back) << err;
  EXPECT_TRUE(LinesWith(err, "another stream").empty()) << "it played alone: " << err;
}

// Another client playing into the same sink, even digital silence, makes
// what the sink plays a mix (PulseAudio's mixer moves the samples by a
// least significant bit): said once.
TEST_F(PulseSinkChangeTest, AnotherStreamIntoTheSameSinkIsSaidOnce) {
  const fs::path silence = dir_ / "silence.wav";
  Process render({SIGGEN_APP_PATH, "-o", silence.string(), "-d", "1", "-l", "silence", "-r", "silence"});
  ASSERT_EQ(render.Wait(30s), 0);
  FifoRecorder recorder(server_->FifoPath());
  Process player({SIGGEN_APP_PATH, "-n", "-l", "sine,1000,20000", "-r", "meander,440,15000"}, (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(kRate, 10s)) << "nothing reached the sink";
  for (int round = 0; round < 2; ++round) {
    Process other({"paplay", silence.string()});
    ASSERT_EQ(other.Wait(15s), 0) << "paplay failed";
  }
  EXPECT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kRate / 2, 10s));
  player.Signal(SIGINT);
  const std::optional<int> status = player.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  const std::string err = Err();
  EXPECT_TRUE(*status == 0 || *status == 3) << err;
  EXPECT_EQ(LinesWith(err, "signal-generator: another stream plays into the same output on PulseAudio: what it "
                           "plays is a mix").size(),
            1u)
      << err;
}

TEST_F(PulseSinkChangeTest, ASuspendedSinkIsOneDropoutAsLongAsItsSilence) {
  FifoRecorder recorder(server_->FifoPath());
  Process player({SIGGEN_APP_PATH, "-n", "-d", "5", "-l", "sine,1000,20000", "-r", "meander,440,15000"},
                 (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(kRate, 10s)) << "nothing reached the sink";
  ASSERT_TRUE(Pactl({"suspend-sink", "pipe", "1"}));
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(Pactl({"suspend-sink", "pipe", "0"}));
  const std::optional<int> status = player.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  const std::string err = Err();
  EXPECT_EQ(*status, 3) << err;
  const std::vector<std::string> dropouts = LinesWith(err, "dropout at ");
  ASSERT_GE(dropouts.size(), 1u) << err;

  // The sink wrote nothing while suspended: the longest wait between its
  // writes, less the period it writes at, is the silence heard.
  WaitUntil([&] { return recorder.FrameCount() >= 5 * kRate; }, 10s);
  const std::vector<FifoRecorder::Arrival> arrivals = recorder.Arrivals();
  double longest = 0;
  std::size_t at = 0;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    const double gap = std::chrono::duration<double, std::milli>(arrivals[i].second - arrivals[i - 1].second).count();
    if (gap > longest) {
      longest = gap;
      at = i;
    }
  }
  ASSERT_GT(longest, 300.0) << "the sink did not stop";
  // Frames the sink wrote before and after the stop, at its pace: the
  // silence is the wall time of the stop less what the stop's frames took.
  const double writtenMs = 1000.0 * double(arrivals[at].first - arrivals[at - 1].first) / kRate;
  const double silentMs = longest - writtenMs;
  const auto reportedMs = [](const std::string& line) {
    const std::size_t colon = line.find(" into the run: ");
    return colon == std::string::npos ? 0.0 : std::atof(line.c_str() + colon + 15);
  };
  // Its own report, once, with its length within a block; a busy machine's
  // other, real losses may be reported beside it.
  const std::size_t matching = std::count_if(dropouts.begin(), dropouts.end(), [&](const std::string& line) {
    return std::abs(reportedMs(line) - silentMs) < 1000.0 * kBlockFrames / kRate;
  });
  EXPECT_EQ(matching, 1u) << "the sink was silent for " << silentMs << " ms:\n" << err;

  // The signal went on where it stopped: nothing skipped or repeated.
  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, kNotFound);
  const std::size_t end = LastSoundingFrame(got) + 1;
  const std::size_t blocks = (end - start) / kBlockFrames;
  std::size_t first = 0;
  EXPECT_EQ(DifferingFrames(got, start, OfflineStream(blocks, kSettings), &first), 0u) << "first differing frame " << first;
}

// A pipe sink without a clock of its own (module-pipe-sink's default, as
// streaming set-ups use) takes audio as fast as its reader does and holds
// a whole pipe of it, a third of a second: more than the worker's two
// blocks less the part of one released early. Playing into it must still
// hand the worker its buffers back and end with every frame played, in
// order. (Such a sink also runs the stream dry whenever it outpaces the
// worker and writes silence meanwhile, which takes it no time at all: the
// program cannot date that as a loss, and the right channel's meander,
// never zero, tells the signal's frames from that silence.)
TEST_F(PulseSinkChangeTest, ASinkThatHoldsMoreThanTheWorkersBlocksStillPlaysThemAll) {
  PipeSink fast("unclocked", 44100);
  FifoRecorder reader(fast.FifoPath());
  Process player({"env", "PULSE_SINK=unclocked", SIGGEN_APP_PATH, "-n", "-d", "3", "-l", "sine,1000,20000", "-r",
                  "meander,440,15000"},
                 (dir_ / "err").string());
  const std::optional<int> status = player.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "it did not end";
  const std::string err = Err();
  EXPECT_TRUE(*status == 0 || *status == 3) << err;  // 3: a loss it could date, and told
  EXPECT_TRUE(LinesWith(err, "failed").empty()) << err;
  constexpr std::size_t kFrames = 3 * kRate;
  std::vector<std::int16_t> signal;
  WaitUntil(
      [&] {
        const std::vector<std::int16_t> got = reader.Samples();
        signal.clear();
        for (std::size_t f = 0; f < got.size() / 2; ++f)
          if (got[2 * f + 1] != 0) signal.insert(signal.end(), {got[2 * f], got[2 * f + 1]});
        return signal.size() / 2 >= kFrames;
      },
      10s);
  ASSERT_EQ(signal.size() / 2, kFrames) << "frames of the signal that reached the sink";
  std::vector<std::int16_t> want = OfflineStream(kFrames / kBlockFrames + 1, kSettings);
  want.resize(2 * kFrames);
  std::size_t first = 0;
  EXPECT_EQ(DifferingFrames(signal, 0, want, &first), 0u) << "first differing frame " << first;
}

}  // namespace
