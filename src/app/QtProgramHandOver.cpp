// The entry point without Qt: what needs Qt (the window, --plot's
// pictures) is done by the program built with it, installed beside this
// one or in the package's libexec folder. It replaces this process (exec)
// with the same arguments and environment, so the process id, the exit
// status, the signals it takes and its standard descriptors are the ones
// a user started; Qt and its libraries are loaded only by runs that use
// them, and the command line's start is not held up by them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Window.h"

namespace {

constexpr const char* kQtProgram = "signal-generator-qt";

// The folder this program was started from, the real one behind any link.
std::string OwnFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string exe(path, static_cast<std::size_t>(length));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash == 0 ? 1 : slash);
}

// Beside this program in a build folder; otherwise where the package
// installs it, relative to the folder this program is installed in.
std::string QtProgramPath() {
  const std::string folder = OwnFolder();
  const std::string beside = folder + "/" + kQtProgram;
  if (access(beside.c_str(), X_OK) == 0) return beside;
  return folder + "/" SIGGEN_QT_PROGRAM_FROM_BINDIR "/" + kQtProgram;
}

int RunQtProgram(char** argv) {
  const std::string path = QtProgramPath();
  execv(path.c_str(), argv);
  const int error = errno;
  std::fprintf(stderr, "signal-generator: cannot start %s: %s\n", path.c_str(), std::strerror(error));
  // As shells report a command not found, or found and not runnable.
  return error == ENOENT ? 127 : 126;
}

}  // namespace

int RunWindow(int, char** argv, const CommandLine&) { return RunQtProgram(argv); }

void PrepareWindowEnvironment() {}

std::optional<int> HandOverPlottedRun(char** argv) { return RunQtProgram(argv); }
