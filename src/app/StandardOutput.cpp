#include "app/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

void PutStandardOutput(const char* text) {
  errno = 0;
  if (std::fputs(text, stdout) == EOF && firstFailure == 0) firstFailure = errno;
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

