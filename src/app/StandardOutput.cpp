#include "app/StandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

namespace {

// The reason the first failed flush gave, or 0.
int firstFailure = 0;

}  // namespace

void FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 && firstFailure == 0) firstFailure = errno;
}

int CloseStandardOutput(int status) {
#if defined(__GLIBC__)
  const bool pending = __fpending(stdout) != 0;
#else
  const bool pending = true;
#endif
  const bool failedBefore = std::ferror(stdout) != 0;
  errno = 0;
  const bool closeFailed = std::fclose(stdout) != 0;
  const int why = firstFailure != 0 ? firstFailure : errno;
  // A descriptor closed from the start is no failure when nothing was
  // meant for it.
  if (!failedBefore && (!closeFailed || (!pending && why == EBADF))) return status;
  if (why != 0)
    std::fprintf(stderr, "signal-generator: write error: %s\n", std::strerror(why));
  else
    std::fputs("signal-generator: write error\n", stderr);
  return 1;
}

void ReserveStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below it are open.
    const int opened = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (opened >= 0 && opened != fd) close(opened);
  }
}
