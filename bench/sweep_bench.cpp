// What a sweep costs: its length as played (20:20000:31 unless told), and
// the CPU time of its analysis for a bit-exact capture, one through a
// low-pass on the left, and one inverted on both channels (aligned by
// correlation, its delay refined on the steps).
//
//   ./build/test/bench/sweep_bench [FROM TO POINTS]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/Sweep.h"
#include "analysis/SweepPlan.h"
#include "app/SweepSignal.h"

namespace {

using Stream = std::vector<std::int16_t>;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Silence first, then each channel through `chain`.
Stream Capture(const Stream& played, const std::function<double(int, double)>& chain) {
  Stream out(2 * 4096, 0);
  for (std::size_t i = 0; i < played.size(); ++i)
    out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(chain(int(i % 2), played[i]), -32768.0, 32767.0))));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  analysis::SweepRange range;
  if (argc == 4) range = {std::atof(argv[1]), std::atof(argv[2]), std::atoi(argv[3])};
  std::string why;
  const auto plan = analysis::PlanSweep(range, 44100, why);
  if (!plan) {
    std::fprintf(stderr, "sweep_bench: %s\n", why.c_str());
    return 2;
  }
  const std::vector<std::byte> bytes = SweepSignal(*plan, StreamFormat{}, {true, 20000}, {true, 20000});
  const Stream played(reinterpret_cast<const std::int16_t*>(bytes.data()),
                      reinterpret_cast<const std::int16_t*>(bytes.data() + bytes.size()));
  std::printf("sweep %g:%g:%d at 44100 Hz: %.3f s played (%lld frames)\n", range.fromHz, range.toHz, range.points,
              double(plan->frames) / plan->rate, static_cast<long long>(plan->frames));

  // RBJ's low-pass at 2 kHz, Q 0.7071, run on the left.
  const double w = 2.0 * M_PI * 2000.0 / 44100.0, alpha = std::sin(w) / (2.0 * 0.7071), c = std::cos(w);
  const double a0 = 1.0 + alpha, b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, a1 = -2.0 * c / a0,
               a2 = (1.0 - alpha) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  const auto lowPass = [&](int channel, double x) {
    if (channel != 0) return x;
    const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  };
  const struct {
    const char* name;
    Stream captured;
  } cases[] = {
      {"bit-exact", Capture(played, [](int, double x) { return x; })},
      {"low-pass on the left", Capture(played, lowPass)},
      {"inverted", Capture(played, [](int, double x) { return -x; })},
  };
  for (const auto& k : cases) {
    const double before = CpuSeconds();
    const analysis::SweepResult r = analysis::AnalyseSweep(*plan, {played, {true, true}}, k.captured);
    const double spent = CpuSeconds() - before;
    std::printf("%-22s analysis %.3f s CPU; %d of %zu steps exact, left flatness %.3f dB, delay %lld frames\n", k.name,
                spent, r.stepsExact, r.steps.size(), r.response[0].flatnessDb,
                static_cast<long long>(r.alignment.delayFrames));
  }
  return 0;
}
