// What playing costs on one sound stack (SIGGEN_TEST_STACK: pulseaudio,
// pipewire or alsa, each private, as in the tests), the real program under
// Xvfb against sox playing the same tone on the same stack:
// - CPU, % of one core, of the player plus every server process, over
//   `seconds` of steady playback after a second of start-up, for each of
//   8 streams of ours started one after another (against the median of 3
//   of sox's);
// - ours only: click on "Пуск" to the first sample at the sink, and click
//   on "Стоп" to the last sounding sample, in ms (median of 8), from the
//   start of the `xdotool click` that sends it; the sink's FIFO is read
//   every 20 ms, so either may be late by that much.
//
//   SIGGEN_TEST_STACK=pipewire ./build/test/bench/stack_cost [seconds per stream=10]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/AppUnderTest.h"
#include "support/FifoRecorder.h"
#include "support/OfflineSignal.h"
#include "support/PulseServer.h"
#include "support/SoundStack.h"
#include "support/X11Session.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

// utime + stime of a process, in seconds.
double CpuOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

double CpuOf(const std::vector<int>& pids) {
  double total = 0;
  for (const int pid : pids) total += CpuOf(pid);
  return total;
}

// % of one core that `pids` use over `seconds`.
double CorePercent(const std::vector<int>& pids, int seconds) {
  const double before = CpuOf(pids);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return 100.0 * (CpuOf(pids) - before) / wall;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Moves the mouse over a point of the window first, then clicks with a
// bare `xdotool click` (a few ms from start to the click); returns when
// that started: the click is no earlier.
Clock::time_point ClickAt(AppUnderTest& app, const int (&point)[2]) {
  RunAndCapture({"xdotool", "windowactivate", "--sync", app.Window(), "mousemove", "--window", app.Window(),
                 std::to_string(point[0]), std::to_string(point[1])});
  const auto start = Clock::now();
  RunAndCapture({"xdotool", "click", "1"});
  return start;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  constexpr int kStreams = 8, kSoxStreams = 3;
  std::unique_ptr<SoundStack> stack = MakeSoundStack();
  X11Session x11;
  namespace points = window_points;

  // Eight streams one after another in one window, each measured over
  // `seconds` of steady playback: a stream's cost may vary with how the
  // server sets it up, so one is no measure.
  std::vector<double> startMs, stopMs, oursPercent;
  {
    AppUnderTest app(x11, "stack-cost-app.log");
    for (int round = 0; round < kStreams; ++round) {
      SettleSink(*stack);
      FifoRecorder recorder(stack->FifoPath());
      const auto click = ClickAt(app, points::kPlay);
      const std::size_t first = recorder.WaitForSound(10s);
      if (first == SIZE_MAX) {
        std::fprintf(stderr, "nothing reached the sink\n");
        return 1;
      }
      startMs.push_back(Ms(recorder.ArrivalOf(first) - click));
      std::this_thread::sleep_for(1s);
      std::vector<int> pids = stack->ServerPids();
      pids.push_back(app.Proc().Pid());
      oursPercent.push_back(CorePercent(pids, seconds));
      const auto stop = ClickAt(app, points::kStop);
      std::this_thread::sleep_for(1s);
      const std::size_t last = LastSoundingFrame(recorder.Samples());
      stopMs.push_back(std::max(0.0, Ms(recorder.ArrivalOf(last) - stop)));
    }
  }

  std::vector<double> soxPercent;
  for (int round = 0; round < kSoxStreams; ++round) {
    SettleSink(*stack);
    FifoRecorder drain(stack->FifoPath());
    const bool alsa = stack->ServerPids().empty();
    Process sox({"sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", "-t", alsa ? "alsa" : "pulseaudio",
                 "default", "synth", std::to_string(seconds + 5), "sine", "1000", "sine", "1000"});
    if (drain.WaitForSound(10s) == SIZE_MAX) {
      std::fprintf(stderr, "sox played nothing\n");
      return 1;
    }
    std::this_thread::sleep_for(1s);
    std::vector<int> pids = stack->ServerPids();
    pids.push_back(sox.Pid());
    soxPercent.push_back(CorePercent(pids, seconds));
  }

  const double sox = Median(soxPercent);
  std::printf("%-10s  CPU %% of a core (player + servers), %d streams of ours:", stack->Name().c_str(), kStreams);
  for (const double p : oursPercent) std::printf(" %.2f", p);
  std::printf("; sox median of %d %.2f\n", kSoxStreams, sox);
  const double worst = *std::max_element(oursPercent.begin(), oursPercent.end());
  std::printf("%-10s  ours/sox: costliest %.2f, median %.2f;  Пуск to sound %.1f ms;  Стоп to silence %.1f ms"
              " (medians of %d)\n",
              stack->Name().c_str(), sox > 0 ? worst / sox : 0.0, sox > 0 ? Median(oursPercent) / sox : 0.0,
              Median(startMs), Median(stopMs), kStreams);
  return 0;
}
