// Synthesises a stereo 1000 Hz sine at 44100 Hz, 16-bit, block after block
// as the playback worker does, and writes it to standard output: the
// program's synthesis alone, for comparison with other tone generators.
//
//   ./build/test/bench/synthesise_to_stdout 600 > /dev/null
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  const long blocks = static_cast<long>(seconds * kSampleRate / kBlockFrames + 0.999);
  std::vector<std::int16_t> left(kBlockFrames), right(kBlockFrames), out(kBlockSamples);
  double leftClock = 0.0, rightClock = 0.0;
  for (long b = 0; b < blocks; ++b) {
    GenerateSignal(left.data(), Sine, 1000, 20000, kBlockSamples, leftClock);
    GenerateSignal(right.data(), Sine, 1000, 20000, kBlockSamples, rightClock);
    InterleaveChannels(out.data(), left.data(), right.data(), kBlockSamples);
    if (std::fwrite(out.data(), sizeof out[0], out.size(), stdout) != out.size()) return 1;
  }
  return 0;
}
