// How long a stall of the whole program (SIGSTOP) one sound stack covers
// (SIGGEN_TEST_STACK: pulseaudio, pipewire or alsa, private as in the
// tests): the program plays 8 s without a window, is stopped 2 s after the
// sink first hears it, for 100, 200, 300, 400 and 600 ms in turn, and for
// each the frames the sink heard missing (silence on the right channel, a
// meander that is never zero, while the run played) and what the program
// reported are printed. PipeWire's pipe sink writes nothing for the cycles
// it ran without the stream, so there only the report says.
//
//   SIGGEN_TEST_STACK=alsa ./build/test/bench/stall_sweep [runs per stall=1]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FifoRecorder.h"
#include "support/OfflineSignal.h"
#include "support/Process.h"
#include "support/SoundStack.h"

using namespace std::chrono_literals;
using namespace testsupport;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  std::unique_ptr<SoundStack> stack = MakeSoundStack();
  const std::string err = "/tmp/siggen-stall-sweep.err";
  std::printf("%-10s  stall ms: heard lost ms / reported ms, exit status\n", stack->Name().c_str());
  for (const int stallMs : {100, 200, 300, 400, 600}) {
    std::printf("%-10s  %4d:", stack->Name().c_str(), stallMs);
    for (int run = 0; run < runs; ++run) {
      SettleSink(*stack);
      FifoRecorder recorder(stack->FifoPath());
      Process player({SIGGEN_APP_PATH, "-n", "-d", "8", "-l", "sine,1000,20000", "-r", "meander,440,15000"}, err);
      if (!recorder.WaitForPlaying(2 * 44100, 10s)) {
        std::fprintf(stderr, "nothing reached the sink\n");
        return 1;
      }
      player.Signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
      player.Signal(SIGCONT);
      const std::optional<int> status = player.Wait(30s);
      std::this_thread::sleep_for(500ms);
      const std::vector<std::int16_t> got = recorder.Samples();
      const std::size_t first = FirstSoundingFrame(got);
      std::size_t last = got.size() / 2;
      while (last > first && got[2 * (last - 1) + 1] == 0) --last;
      std::size_t silent = 0;
      for (std::size_t f = first; f < last; ++f) silent += got[2 * f + 1] == 0;
      std::stringstream text;
      text << std::ifstream(err).rdbuf();
      const std::string log = text.str();
      const std::size_t at = log.find(" lost in all");
      double reported = 0;
      if (at != std::string::npos) reported = std::atof(log.c_str() + log.rfind(", ", at) + 2);
      std::printf("  %.1f/%.1f, %d", 1000.0 * double(silent) / 44100, reported, status.value_or(-1));
    }
    std::printf("\n");
  }
  std::remove(err.c_str());
  return 0;
}
