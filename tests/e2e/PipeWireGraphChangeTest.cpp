// Playing without a window on a private PipeWire stack while the graph
// changes under the stream: another client asks for a period of 256 frames,
// plays a second of silence and leaves, twice, so the graph's period goes
// from 2048 down to 256 and back. Whatever the sink did not play of the
// signal must be reported, each stretch with its length within a period,
// and nothing reported where the sink played it all.
//
// What the sink did not play, from the recording: zeros inserted and frames
// skipped (found by aligning the samples with the signal made offline), and
// cycles the graph ran without the stream, which a pipe sink does not write
// at all (found by the time: from there on its data arrive a period later
// than their count says). A busy machine may lose more than the switches
// do; that passes as long as it is reported.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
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
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRate = 44100;
constexpr std::size_t kPeriod = 2048;  // the graph's period with the program alone
const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};

// A WAV file of `frames` frames of stereo 16-bit silence.
void WriteSilentWav(const fs::path& path, std::uint32_t frames, std::uint32_t rate = kRate) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = frames * 4;
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  const std::vector<char> zeros(bytes, 0);
  out.write(zeros.data(), bytes);
}

class PipeWireGraphChangeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { stack_ = std::make_unique<PipeWireStack>(); }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    if (!stack_->Running()) stack_->Start();
    char dir[] = "/tmp/siggen-pwchange-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static inline std::unique_ptr<PipeWireStack> stack_;
  fs::path dir_;
};

TEST_F(PipeWireGraphChangeTest, PeriodDownAndBackTellsEveryLossTheSinkShows) {
  const fs::path wav = dir_ / "short.wav";
  WriteSilentWav(wav, kRate);
  FifoRecorder recorder(stack_->FifoPath());
  Process player({SIGGEN_APP_PATH, "-n", "-d", "9", "-l", "sine,1000,20000", "-r", "meander,440,15000"},
                 (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(kRate, 10s)) << "nothing reached the sink";
  std::vector<std::pair<std::size_t, std::size_t>> roundFrames;  // sink frames when each began and ended
  for (int round = 0; round < 2; ++round) {
    const std::size_t roundFrom = recorder.FrameCount();
    Process other({"pw-play", "--latency=256", wav.string()}, (dir_ / "pw-play.log").string());
    const std::optional<int> status = other.Wait(15s);
    ASSERT_TRUE(status.has_value()) << "pw-play did not end";
    ASSERT_EQ(*status, 0) << "pw-play failed";
    roundFrames.emplace_back(roundFrom, recorder.FrameCount());
    // The program alone again for a second before the next round.
    ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kRate, 10s));
  }
  const std::optional<int> status = player.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  std::stringstream text;
  text << std::ifstream(dir_ / "err").rdbuf();
  const std::string err = text.str();
  EXPECT_TRUE(*status == 0 || *status == 3) << err;  // 3: it lost sound, and said so
  // pw-play's silence played into the same sink: the sink's samples were a
  // mix (PipeWire sums in floats), said once for both rounds.
  EXPECT_EQ(LinesWith(err, "signal-generator: another stream plays into the same output on PipeWire: what it "
                           "plays is a mix").size(),
            1u)
      << err;

  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, kNotFound);
  const std::size_t end = LastSoundingFrame(got) + 1;
  const std::vector<std::int16_t> want = OfflineStream(9 * kRate / kBlockFrames + 2, kSettings);
  std::string trouble;
  std::vector<Stretch> heard = SampleGaps(got, start, end, want, recorder, trouble, 2);
  EXPECT_EQ(trouble, "") << err;
  // The program alone: before the first round, between them, after the
  // last (from a while after the other client ended, when the graph has
  // its long period again). Cycles skipped within each, and the lasting
  // lateness a round added from one to the next.
  const std::vector<FifoRecorder::Arrival> arrivals = recorder.Arrivals();
  const Clock::time_point first = recorder.ArrivalOf(start);
  const auto secondsAt = [&](std::size_t frame) {
    return std::chrono::duration<double>(recorder.ArrivalOf(frame) - first).count();
  };
  constexpr std::size_t kSettle = kRate * 3 / 10;
  std::vector<Lateness> alone{LatenessOf(arrivals, start, start, roundFrames[0].first)};
  std::vector<Window> rounds;
  for (std::size_t r = 0; r < roundFrames.size(); ++r) {
    const std::size_t next = r + 1 < roundFrames.size() ? roundFrames[r + 1].first : end;
    alone.push_back(LatenessOf(arrivals, start, roundFrames[r].second + kSettle, next));
    rounds.push_back({secondsAt(roundFrames[r].first) - 0.2, secondsAt(roundFrames[r].second + kSettle) + 0.5});
  }
  for (std::size_t k = 0; k < alone.size(); ++k) {
    const std::vector<Stretch> skipped = SkippedCycles(alone[k]);
    heard.insert(heard.end(), skipped.begin(), skipped.end());
    if (k == 0 || alone[k].late.empty() || alone[k - 1].late.empty()) continue;
    const double step = (Lowest(alone[k]) - Lowest(alone[k - 1])) * kRate;
    if (step >= kPeriod / 2) heard.push_back({rounds[k - 1].from + 0.2, step});
  }
  std::ostringstream seen;
  for (const Stretch& s : heard)
    seen << "  " << s.frames << " frames at " << s.at << " s (" << s.zeros << " zeros inserted)\n";
  // For the log: what the sink showed, and what the program told.
  std::cout << "the sink:\n" << seen.str() << "the program:\n" << err;
  EXPECT_EQ(Unmatched(heard, Reports(err), rounds), "") << "the sink:\n" << seen.str() << "the program:\n" << err;
}

// The graph forced to 48000 Hz for a while (as a desktop's settings or a
// client that asks for its rate do), then let go back to 44100: the
// program says when its stream is resampled and when it no longer is, once
// each, in that order.
class PipeWireRateChangeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    stack_ = std::make_unique<PipeWireStack>(PipeWireGraph{kRate, PipeSinkFormat{}, 0, 48000});
  }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    if (!stack_->Running()) stack_->Start();
    char dir[] = "/tmp/siggen-pwrate-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static inline std::unique_ptr<PipeWireStack> stack_;
  fs::path dir_;
};

TEST_F(PipeWireRateChangeTest, RateAwayAndBackIsToldBothWays) {
  FifoRecorder recorder(stack_->FifoPath());
  // Without an end of its own: it plays until told to stop.
  Process player({SIGGEN_APP_PATH, "-n", "-l", "sine,1000,20000", "-r", "meander,440,15000"}, (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(kRate, 10s)) << "nothing reached the sink";
  const auto forceRate = [&](const char* rate) {
    Process setting({"pw-metadata", "-n", "settings", "0", "clock.force-rate", rate},
                    (dir_ / "pw-metadata.log").string());
    const std::optional<int> status = setting.Wait(10s);
    return status.has_value() && *status == 0;
  };
  ASSERT_TRUE(forceRate("48000"));
  // Two seconds of the sink's at the other rate.
  EXPECT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + 2 * kRate, 10s));
  // A running graph keeps its rate when only let go: forced back, then let go.
  ASSERT_TRUE(forceRate("44100"));
  EXPECT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kRate / 2, 10s));
  ASSERT_TRUE(forceRate("0"));
  EXPECT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kRate / 2, 10s));
  player.Signal(SIGINT);
  const std::optional<int> status = player.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  std::stringstream text;
  text << std::ifstream(dir_ / "err").rdbuf();
  const std::string err = text.str();
  EXPECT_TRUE(*status == 0 || *status == 3) << err;  // 3: the switches lost sound, and said so
  const std::string away = "signal-generator: resampled to 48000 Hz by the server\n";
  const std::string back = "signal-generator: no longer resampled: the server plays 44100 Hz again\n";
  EXPECT_EQ(LinesWith(err, "resampled").size(), 2u) << err;
  const std::size_t awayAt = err.find(away), backAt = err.find(back);
  ASSERT_NE(awayAt, std::string::npos) << err;
  ASSERT_NE(backAt, std::string::npos) << err;
  EXPECT_LT(awayAt, backAt) << err;
  EXPECT_TRUE(LinesWith(err, "another stream").empty()) << "it played alone: " << err;
}

}  // namespace
