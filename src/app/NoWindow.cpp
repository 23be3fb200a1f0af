// A build without the window (Windows, for now): the command line only.
#include <cstdio>

#include "app/Window.h"

int RunWindow(int, char**, const CommandLine&) {
  std::fputs("signal-generator: this build has no window; -n plays without one, -o renders to a file "
             "(see --help)\n",
             stderr);
  return 2;
}

void PrepareWindowEnvironment() {}
