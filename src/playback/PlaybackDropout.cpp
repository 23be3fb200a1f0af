#include "playback/PlaybackDropout.h"

#include <cstdio>

#if defined(__unix__)
#include <poll.h>
#include <unistd.h>
#endif


std::string DescribeDropout(const PlaybackDropout& dropout) {
  char line[160];
  std::snprintf(line, sizeof line, "dropout at %.3f s into the run: %.1f ms (%llu frames) lost on %s",
                dropout.secondsIntoRun, 1000.0 * double(dropout.frames) / dropout.rate,
                static_cast<unsigned long long>(dropout.frames), dropout.stack);
  return line;
}

void WriteToStderrIfRoom(const std::string& line) {
#if defined(__unix__)
  // A line shorter than PIPE_BUF goes in one write once there is room for
  // it, and is left out when there is none.
  pollfd out{STDERR_FILENO, POLLOUT, 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  }
#else
  std::fputs(line.c_str(), stderr);
#endif
}
