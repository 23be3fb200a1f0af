// The soak on PipeWire's default graph (a 2048-frame period, as users have
// it) with PipeWire's own player beside the program: the same busy loops
// and compilers, the program playing -n into the default pipe sink, pw-play
// playing the program's own render of the same signal into a second pipe
// sink of the same daemon. Every loss the program's sink shows, in its
// samples or in its time (a cycle the graph ran without the stream), must
// have been told, and every told loss shown; for both players the losses
// are counted, a figure to compare (the goal is none for either), not a
// pass mark. SIGGEN_SOAK_SECONDS sets the length (default 60).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
#include "support/OfflineSignal.h"
#include "support/PipeWireStack.h"
#include "support/Process.h"
#include "support/PulseModules.h"
#include "support/SinkLosses.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};

int SoakSeconds() {
  const char* text = std::getenv("SIGGEN_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 60;
}

// What a sink's recording shows lost of the signal: zeros inserted, frames
// skipped and cycles skipped.
struct SinkLoss {
  std::vector<Stretch> stretches;
  std::string trouble;
  double frames = 0;
};

// `whole`: the player must have been heard to its last frame (ours, which
// plays out what it was given before it ends); the peer's own ending is
// not this test's subject.
SinkLoss LossAt(const FifoRecorder& recorder, std::size_t frames, bool whole) {
  SinkLoss loss;
  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = FirstSoundingFrame(got);
  if (start == kNotFound) {
    loss.trouble = "nothing reached the sink";
    return loss;
  }
  const std::size_t end = LastSoundingFrame(got) + 1;
  const std::vector<std::int16_t> want = OfflineStream(frames / kBlockFrames + 2, kSettings);
  loss.stretches = SampleGaps(got, start, end, want, recorder, loss.trouble, 0, whole ? frames : 0);
  const std::vector<Stretch> skipped = SkippedCycles(LatenessOf(recorder.Arrivals(), start, start, end));
  loss.stretches.insert(loss.stretches.end(), skipped.begin(), skipped.end());
  for (const Stretch& s : loss.stretches) loss.frames += s.frames;
  return loss;
}

std::string Listed(const SinkLoss& loss) {
  std::ostringstream text;
  for (const Stretch& s : loss.stretches)
    text << "  " << s.frames << " frames at " << s.at << " s (" << s.zeros << " zeros inserted)\n";
  return text.str();
}

TEST(SoakBesidePwPlay, EveryLossOnTheDefaultGraphIsToldAndCountedBesidePipeWiresPlayer) {
  PipeWireStack stack;
  if (!stack.Running()) stack.Start();
  SettleSink(stack);
  char dir[] = "/tmp/siggen-soakbeside-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path work = dir;
  const int seconds = SoakSeconds();
  const std::size_t frames = std::size_t(seconds) * kSinkRate;

  // pw-play's stream: the program's own render, sample for sample the
  // stream it plays.
  const fs::path wav = work / "signal.wav";
  Process render({SIGGEN_APP_PATH, "-o", wav.string(), "-d", std::to_string(seconds), "-l", "sine,1000,20000", "-r",
                  "meander,440,15000"},
                 (work / "render.err").string());
  ASSERT_EQ(render.Wait(60s), 0) << "the render failed";

  PipeSink beside("beside", 44100);
  FifoRecorder ours(stack.FifoPath());
  FifoRecorder theirs(beside.FifoPath());

  std::vector<std::unique_ptr<Process>> hogs;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    hogs.push_back(std::make_unique<Process>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
  const std::string compile = std::string("while :; do ") + SIGGEN_CXX + " -std=c++20 -O2 -I" SIGGEN_SOURCE_DIR
                              "/src -c " SIGGEN_SOURCE_DIR "/src/platform/audio/pulse/PulsePlayback.cpp -o /dev/null"
                              " || exit 1; done";
  for (int i = 0; i < 2; ++i) hogs.push_back(std::make_unique<Process>(std::vector<std::string>{"sh", "-c", compile}));

  Process player({SIGGEN_APP_PATH, "-n", "-d", std::to_string(seconds), "-l", "sine,1000,20000", "-r",
                  "meander,440,15000"},
                 (work / "err").string());
  Process peer({"pw-play", "--target", "beside", wav.string()}, (work / "pw-play.log").string());
  const std::optional<int> status = player.Wait(std::chrono::seconds(seconds + 60));
  const std::optional<int> peerStatus = peer.Wait(std::chrono::seconds(seconds + 60));
  for (const auto& hog : hogs) EXPECT_TRUE(hog->Running()) << "a load process ended early (a compile failed?)";
  hogs.clear();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(peerStatus.has_value()) << "pw-play did not end";
  EXPECT_EQ(*peerStatus, 0) << "pw-play failed";
  std::stringstream text;
  text << std::ifstream(work / "err").rdbuf();
  const std::string err = text.str();
  EXPECT_TRUE(*status == 0 || *status == 3) << err;  // 3: it lost sound, and said so
  // Both sinks have written all they were given (a loss the sink skipped
  // makes the count fall short of it; the walk below then says so).
  WaitUntil([&] { return ours.FrameCount() >= frames && theirs.FrameCount() >= frames; }, 10s);

  const SinkLoss mine = LossAt(ours, frames, true);
  const SinkLoss peers = LossAt(theirs, frames, false);
  EXPECT_EQ(mine.trouble, "") << err;
  EXPECT_EQ(peers.trouble, "") << "pw-play's sink";
  const std::vector<Report> told = Reports(err);
  EXPECT_EQ(Unmatched(mine.stretches, told, {}), "")
      << "the sink:\n" << Listed(mine) << "the program:\n" << err;
  std::printf("soak beside pw-play, %d s on the default graph\nours lost %zu stretches (%.0f frames), %zu told:\n%s"
              "pw-play lost %zu stretches (%.0f frames):\n%s",
              seconds, mine.stretches.size(), mine.frames, told.size(), Listed(mine).c_str(), peers.stretches.size(),
              peers.frames, Listed(peers).c_str());
  RecordProperty("ours_lost_stretches", std::to_string(mine.stretches.size()));
  RecordProperty("pw_play_lost_stretches", std::to_string(peers.stretches.size()));
  fs::remove_all(work);
}

}  // namespace
