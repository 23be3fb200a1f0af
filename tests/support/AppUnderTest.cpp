/*
 * Runs the program as a child process whose output goes to a log file, and looks its window up by
 * title once at construction. Later calls work from what that left: the window id for input, the
 * pid for the thread count, the log path for the output so far.
 */
#include "support/AppUnderTest.h"

#include <fstream>
#include <sstream>

#include <signal.h>

#include <filesystem>

namespace testsupport {

using namespace std::chrono_literals;

namespace {
std::vector<std::string> CommandOf(const std::vector<std::string>& args) {
  std::vector<std::string> command{SIGGEN_APP_PATH};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}
}  // namespace

AppUnderTest::AppUnderTest(X11Session& x11, const std::string& logName, const std::vector<std::string>& args)
    : x11_(x11),
      logPath_(std::string(SIGGEN_ARTIFACT_DIR) + "/" + logName),
      process_(CommandOf(args), logPath_) {
  window_ = x11_.FindWindow(kMainWindowTitle, 10s);
}

AppUnderTest::~AppUnderTest() {
  // SIGTERM gives the program five seconds to end by itself; Process alone would go straight to
  // SIGKILL.
  if (process_.Running()) {
    process_.Signal(SIGTERM);
    if (!process_.Wait(5s)) process_.Kill();
  }
}

int AppUnderTest::Threads() const {
  int count = 0;
  std::error_code error;
  // With the error code, a /proc folder that cannot be opened gives an empty range, so the count
  // is 0.
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(process_.Pid()) + "/task", error)) {
    (void)entry;
    ++count;
  }
  return count;
}

}  // namespace testsupport

namespace testsupport {

std::string AppUnderTest::Log() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
