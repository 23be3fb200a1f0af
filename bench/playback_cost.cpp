// What playing costs on the real sound path, in a private PulseAudio server
// with a pipe sink:
// - the output layer's added latency: from handing the first buffer to the
//   device (the callback takes its first frame at once) to that frame
//   leaving the server's pipe sink, over several fresh streams;
// - the CPU time (user + system) of this process while the playback worker
//   plays a sine and a meander for the given number of seconds.
//
//   ./build/test/bench/playback_cost [seconds=60]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveOut.h"
#include "playback/ServiceThread.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "support/FifoRecorder.h"
#include "support/PulseServer.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Milliseconds from writing a buffer whose first frame is a marker to the
// marker's arrival at the sink.
double StartLatencyMs(testsupport::PulseServer& server) {
  testsupport::FifoRecorder recorder(server.FifoPath());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::size_t before = recorder.FrameCount();
  std::vector<std::int16_t> buffer(16384, 0);
  buffer[0] = 12345;
  platform::AutoResetEvent event;
  platform::WaveOut device;
  if (device.Open("", platform::PcmFormat(2, 44100), event) != platform::WaveResult::Ok) return -1;
  platform::WaveHeader header;
  header.data = reinterpret_cast<std::byte*>(buffer.data());
  header.bufferLength = static_cast<std::uint32_t>(buffer.size() * 2);
  device.PrepareHeader(header);
  const auto written = std::chrono::steady_clock::now();
  device.Write(header);
  double latency = -1;
  for (int i = 0; i < 300 && latency < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto samples = recorder.Samples();
    for (std::size_t f = before; 2 * f < samples.size(); ++f) {
      if (samples[2 * f] == 12345) {
        latency = std::chrono::duration<double, std::milli>(recorder.ArrivalOf(f) - written).count();
        break;
      }
    }
  }
  device.Reset();
  device.UnprepareHeader(header);
  return latency;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  testsupport::PulseServer server;

  std::printf("start latency (write -> sink), ms:");
  for (int i = 0; i < 5; ++i) std::printf(" %.1f", StartLatencyMs(server));
  std::printf("\n");

  WriteSetting(Ltyp, Sine);
  WriteSetting(Lfreq, 1000);
  WriteSetting(LLev, 20000);
  WriteSetting(Rtyp, Meander);
  WriteSetting(Rfreq, 440);
  WriteSetting(RLev, 20000);
  Ltime = Rtime = 0.0;
  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  {
    TServiceThread worker;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  const double cpu = CpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  std::printf("played %.1f s: CPU %.3f s user+sys (%.3f %% of one core)\n", wall, cpu,
              100.0 * cpu / wall);
  return 0;
}
