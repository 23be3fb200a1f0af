// Long playback of a left sine and a right meander by the real program,
// while a busy loop on every core and two compilers in a loop keep the
// machine loaded at the same priority as the program, recorded at the
// sink of the stack SIGGEN_TEST_STACK names (its servers at a desktop's
// priorities) and compared with offline synthesis: no sample may be
// dropped, repeated or altered, and no dropout reported.
// SIGGEN_SOAK_SECONDS sets the length (default 60).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "support/AppUnderTest.h"
#include "support/FifoRecorder.h"
#include "support/OfflineSignal.h"
#include "support/SoundStack.h"
#include "support/X11Session.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace points = testsupport::window_points;

constexpr std::size_t kFramesPerSecond = 44100;

int SoakSeconds() {
  const char* text = std::getenv("SIGGEN_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 60;
}

TEST(SoakTest, MinutesOfPlaybackUnderFullCpuLoadLoseNoSample) {
  // A PipeWire graph allowed the period the program asks for (186 ms):
  // the graph runs a cycle without a client that has not answered the
  // last, and this virtual machine, loaded, at times holds up a real-time
  // thread (anyone's, not only the program's) for up to 100 ms, longer
  // than the default longest period (46 ms). On that graph such losses are real,
  // and reported (pipewire_cli_tests stalls the program to check that).
  // The ALSA test card likewise gets the buffer a real card gives the
  // program (its 16384-frame ring, 372 ms): behind ALSA's file plugin the
  // program keeps a ring of only 2048 frames (the plugin writes a whole
  // ring out on "Stop"), so the default card holds only 23 ms more.
  StackMargins margins;
  margins.pipeWireMaxQuantum = 8192;
  margins.alsaCardFrames = 16384;
  const std::unique_ptr<SoundStack> stack = MakeSoundStack(margins);
  SettleSink(*stack);
  X11Session x11;
  AppUnderTest app(x11, "app-soak.log");
  ASSERT_TRUE(app.HasWindow());
  app.Click(points::kRightMeander);

  // One busy loop per core, at the same priority as everything else.
  std::vector<std::unique_ptr<Process>> hogs;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    hogs.push_back(std::make_unique<Process>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
  // And a real build beside it: the compiler on one of our larger sources
  // (one that needs nothing but its own folder and the system's headers).
  const std::string compile = std::string("while :; do ") + SIGGEN_CXX + " -std=c++20 -O2 -I" SIGGEN_SOURCE_DIR
                              "/src -c " SIGGEN_SOURCE_DIR "/src/platform/audio/pulse/PulsePlayback.cpp -o /dev/null"
                              " || exit 1; done";
  for (int i = 0; i < 2; ++i)
    hogs.push_back(std::make_unique<Process>(std::vector<std::string>{"sh", "-c", compile}));

  const int seconds = SoakSeconds();
  FifoRecorder recorder(stack->FifoPath());
  app.Click(points::kPlay);
  const std::size_t sounding = recorder.WaitForSound(10s);
  ASSERT_NE(sounding, SIZE_MAX) << "nothing reached the sink";
  ASSERT_TRUE(recorder.WaitForFrames(sounding + seconds * kFramesPerSecond + kBlockFrames,
                                     std::chrono::seconds(seconds + 30)));
  for (const auto& hog : hogs) EXPECT_TRUE(hog->Running()) << "a load process ended early (a compile failed?)";
  hogs.clear();

  const std::vector<std::int16_t> got = recorder.Samples();
  // The meander's first frame sounds: the stream starts exactly there.
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, kNotFound) << "nothing reached the sink";
  const std::size_t blocks = WholeBlocksFrom(got, start);
  ASSERT_GE(blocks * kBlockFrames, seconds * kFramesPerSecond);
  const std::vector<std::int16_t> want =
      OfflineStream(blocks, StereoSettings{{Sine, 1000, 20000}, {Meander, 1000, 20000}});
  std::size_t first = 0;
  const std::size_t differing = DifferingFrames(got, start, want, &first);
  EXPECT_EQ(differing, 0u) << "first differing frame " << first << " of " << blocks * kBlockFrames
                           << ", after which the recording is shifted by "
                           << (differing ? ShiftAfter(got, start, want, first) : 0) << " frames";
  RecordProperty("frames_compared", std::to_string(blocks * kBlockFrames));
  RecordProperty("frames_differing", std::to_string(differing));
  std::printf("soak: %d s under load, %zu frames compared, %zu differing\n", seconds,
              blocks * kBlockFrames, differing);

  app.Close();
  EXPECT_TRUE(app.Proc().Wait(5s).has_value());
  const std::string log = app.Log();
  EXPECT_EQ(log.find("dropout"), std::string::npos) << "the program reported dropouts on " << stack->Name() << ":\n" << log;
}

}  // namespace
