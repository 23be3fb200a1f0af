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

// A build without the window has no program with Qt to hand --plot to:
// the run goes on here (and says whether this build can draw).
std::optional<int> HandOverPlottedRun(char**) { return std::nullopt; }
