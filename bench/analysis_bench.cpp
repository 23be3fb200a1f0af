// What verifying a minute of stereo at 44100 Hz costs: CPU time and the
// analysis' own peak memory, for a bit-exact capture, one with a gain and
// noise (the cross-correlation and the tolerant comparison), and one with
// a dropped frame; and the THD+N of a pure full-scale tone against the
// 16-bit floor.
//
//   ./build/test/bench/analysis_bench [seconds]
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "analysis/Verify.h"
#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"

namespace {

using Stream = std::vector<std::int16_t>;

constexpr std::int32_t kLeftFrequency = 997, kRightFrequency = 1499, kLevel = 32767;
constexpr std::int64_t kLeadFrames = 15435;  // 350 ms of silence before the signal

Stream PlayedStream(double seconds) {
  const auto blocks = static_cast<std::int64_t>(std::ceil(seconds * kSampleRate / kBlockFrames));
  Stream out(static_cast<std::size_t>(blocks) * kBlockSamples);
  std::vector<std::int16_t> left(kBlockFrames), right(kBlockFrames);
  double leftClock = 0.0, rightClock = 0.0;
  for (std::int64_t b = 0; b < blocks; ++b) {
    GenerateSignal(left.data(), Sine, kLeftFrequency, kLevel, kBlockSamples, leftClock);
    GenerateSignal(right.data(), Sine, kRightFrequency, kLevel, kBlockSamples, rightClock);
    InterleaveChannels(out.data() + b * kBlockSamples, left.data(), right.data(), kBlockSamples);
  }
  out.resize(static_cast<std::size_t>(2 * std::llround(seconds * kSampleRate)));
  return out;
}

// The capture a sound path would give: silence first, then each sample
// changed by `change` (its index in the played stream) and `drop` frames
// left out.
Stream Capture(const Stream& played, const std::function<std::int16_t(std::size_t, std::int16_t)>& change,
               std::int64_t dropAt) {
  Stream out(2 * kLeadFrames, 0);
  out.reserve(out.size() + played.size());
  for (std::size_t i = 0; i < played.size(); ++i)
    if (static_cast<std::int64_t>(i / 2) != dropAt) out.push_back(change(i, played[i]));
  return out;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// kB from /proc/self/status: VmRSS (now) or VmHWM (the peak since the last reset).
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// Sets the peak back to what is resident now (Linux 4.0 and later).
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

struct Measured {
  double firstCpuSeconds = 0.0, bestCpuSeconds = 0.0;
  long extraPeakKb = -1;
  analysis::VerifyResult result;
};

// In a process of its own, as the command line runs it once: the first
// call pays FFTW's planning and the first touch of its buffers, and the
// allocator holds nothing back from an earlier call that would hide the
// peak. Later calls show the warm cost.
void MeasureAndReport(const char* name, const Stream& played, const Stream& captured,
                      void (*more)(const analysis::VerifyResult&) = nullptr) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return;
  }
  const analysis::Played p{
      played, kSampleRate, {analysis::Waveform::Sine, kLeftFrequency}, {analysis::Waveform::Sine, kRightFrequency}};
  Measured m;
  for (int run = 0; run < 4; ++run) {
    const bool reset = run == 0 && ResetPeak();
    const long before = StatusKb("VmRSS");
    const double start = CpuSeconds();
    analysis::VerifyResult result = analysis::Verify(p, {captured, kSampleRate});
    const double cpu = CpuSeconds() - start;
    if (run == 0) {
      m.firstCpuSeconds = m.bestCpuSeconds = cpu;
      if (reset) m.extraPeakKb = StatusKb("VmHWM") - before;
      m.result = std::move(result);
    }
    m.bestCpuSeconds = std::min(m.bestCpuSeconds, cpu);
  }
  const double captureMb = static_cast<double>(captured.size() * sizeof(std::int16_t)) / 1e6;
  const analysis::DigitalVerdict& d = m.result.digital;
  std::printf("%-20s CPU %.3f s first call, %.3f s warm; extra peak memory %.1f MB (capture %.1f MB); %s\n", name,
              m.firstCpuSeconds, m.bestCpuSeconds, static_cast<double>(m.extraPeakKb) * 1024.0 / 1e6, captureMb,
              d.exact              ? "bit-exact"
              : d.findings.empty() ? "not exact"
                                   : analysis::FindingKindName(d.findings.front().kind));
  if (more) more(m.result);
  std::fflush(stdout);
  _exit(0);
}

// Rounding a full-scale sine leaves 1/12 LSB^2 of white noise, -98.09 dB
// against it over the whole band, 10 log10(19980 / 22050) less in
// 20 Hz..20 kHz.
void ReportFloor(const analysis::VerifyResult& r) {
  const double fullScale = static_cast<double>(kLevel);
  const double floorDb = 10.0 * std::log10((1.0 / 12.0) / (fullScale * fullScale / 2.0));
  const double bandDb = floorDb + 10.0 * std::log10((20000.0 - 20.0) / (kSampleRate / 2.0));
  const analysis::AnalogFigures& a = r.analog;
  std::printf(
      "THD+N of a pure full-scale tone over %.2f s: left (%d Hz) %.2f dB, right (%d Hz) %.2f dB; "
      "16-bit floor %.2f dB over the whole band, %.2f dB over 20 Hz..20 kHz\n",
      a.windowSeconds, kLeftFrequency, a.left.captured.thdPlusNDb, kRightFrequency, a.right.captured.thdPlusNDb,
      floorDb, bandDb);
  std::printf("  THD %.2f / %.2f dB, noise floor %.2f / %.2f dBFS, level %.4f / %.4f dBFS, frequency %.4f / %.4f Hz\n",
              a.left.captured.thdDb, a.right.captured.thdDb, a.left.captured.noiseFloorDbfs,
              a.right.captured.noiseFloorDbfs, a.left.captured.levelDbfs, a.right.captured.levelDbfs,
              a.left.captured.frequencyHz, a.right.captured.frequencyHz);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const Stream played = PlayedStream(seconds);
  std::printf("%.0f s stereo at %d Hz: left %d Hz, right %d Hz, both at level %d\n", seconds, kSampleRate,
              kLeftFrequency, kRightFrequency, kLevel);

  {
    const Stream captured = Capture(
        played, [](std::size_t, std::int16_t x) { return x; }, -1);
    MeasureAndReport("bit-exact", played, captured, ReportFloor);
  }
  {
    std::mt19937 engine(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    const Stream captured = Capture(
        played,
        [&](std::size_t, std::int16_t x) { return static_cast<std::int16_t>(std::lround(0.5 * x + noise(engine))); },
        -1);
    MeasureAndReport("-6.02 dB and noise", played, captured);
  }
  {
    const Stream captured = Capture(
        played, [](std::size_t, std::int16_t x) { return x; }, 1000000);
    MeasureAndReport("one frame dropped", played, captured);
  }
  return 0;
}
