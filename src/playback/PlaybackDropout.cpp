#include "playback/PlaybackDropout.h"

#include <cstdio>

#include "signal/BlockFormat.h"

std::string DescribeDropout(const PlaybackDropout& dropout) {
  char line[160];
  std::snprintf(line, sizeof line, "dropout at %.3f s into the run: %.1f ms (%llu frames) lost on %s",
                dropout.secondsIntoRun, 1000.0 * double(dropout.frames) / kSampleRate,
                static_cast<unsigned long long>(dropout.frames), dropout.stack);
  return line;
}

void PrintDropouts(DropoutLog& log, std::uint64_t& count, std::uint64_t& frames) {
  PlaybackDropout dropout;
  while (log.Pop(dropout)) {
    std::fprintf(stderr, "signal-generator: %s\n", DescribeDropout(dropout).c_str());
    ++count;
    frames += dropout.frames;
  }
}
