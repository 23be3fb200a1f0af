#include "support/X11Session.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

using namespace std::chrono_literals;

X11Session::X11Session() {
  char dir[] = "/tmp/siggen-x11-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  // A server that dies while starting (a display taken at the last moment)
  // is started again.
  for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) StartServer();
  if (display_.empty()) throw std::runtime_error("Xvfb did not start; see " + dir_ + "/display");
  setenv("DISPLAY", display_.c_str(), 1);
  // Wait until the window manager owns the screen; one that gave up on the
  // display is started again.
  for (int start = 0; start < 3; ++start) {
    windowManager_ = Process({"openbox", "--sm-disable"}, dir_ + "/openbox.log");
    for (int attempt = 0; attempt < 200 && windowManager_.Running(); ++attempt) {
      if (RunAndCapture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos)
        return;
      std::this_thread::sleep_for(25ms);
    }
    windowManager_.Kill();
  }
  std::ifstream log(dir_ + "/openbox.log");
  const std::string said((std::istreambuf_iterator<char>(log)), {});
  throw std::runtime_error("openbox did not start on " + display_ + ": " + said);
}

void X11Session::StartServer() {
  const std::string numberFile = dir_ + "/display";
  // Xvfb picks a free display number and prints it on the given descriptor.
  // Its complaints about displays already taken land in the same file, so
  // the number is the line that holds digits only.
  // -noreset: an X server otherwise resets when its last client leaves, and
  // a client connecting just then (the window manager after the first
  // check) is refused.
  server_ = Process({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                    numberFile);
  std::string display;
  for (int attempt = 0; attempt < 200 && display.empty() && server_.Running(); ++attempt) {
    std::this_thread::sleep_for(25ms);
    std::ifstream in(numberFile);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
    }
  }
  // The display counts once it answers a client.
  for (int attempt = 0; attempt < 200 && !display.empty() && server_.Running(); ++attempt) {
    int code = -1;
    RunAndCapture({"xprop", "-display", display, "-root", "-len", "0"}, 5s, &code);
    if (code == 0) {
      display_ = display;
      return;
    }
    std::this_thread::sleep_for(25ms);
  }
  server_.Kill();
}

X11Session::~X11Session() {
  windowManager_.Kill();
  server_.Kill();
  const std::string rm = "rm -rf '" + dir_ + "'";
  if (std::system(rm.c_str()) != 0) {
  }
}

std::string X11Session::FindWindow(const std::string& title, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    const std::string found = RunAndCapture({"xdotool", "search", "--onlyvisible", "--name", title});
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

int X11Session::CountWindows(const std::string& title) {
  const std::string found = RunAndCapture({"xdotool", "search", "--onlyvisible", "--name", title});
  int count = 0;
  for (const char c : found) count += c == '\n';
  return count;
}

bool X11Session::WaitUntilGone(const std::string& title, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (CountWindows(title) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void X11Session::Click(const std::string& window, int x, int y) {
  RunAndCapture({"xdotool", "windowactivate", "--sync", window, "mousemove", "--window", window,
                 std::to_string(x), std::to_string(y), "click", "1"});
}

void X11Session::Keys(const std::string& window, const std::vector<std::string>& keys, int delayMs) {
  std::vector<std::string> command{"xdotool", "windowactivate", "--sync", window, "key", "--delay",
                                   std::to_string(delayMs)};
  command.insert(command.end(), keys.begin(), keys.end());
  RunAndCapture(command);
}

void X11Session::Type(const std::string& window, const std::string& text, int delayMs) {
  RunAndCapture({"xdotool", "windowactivate", "--sync", window, "type", "--delay", std::to_string(delayMs), text});
}

void X11Session::Close(const std::string& window) {
  RunAndCapture({"xdotool", "windowactivate", "--sync", window, "key", "alt+F4"});
}

void X11Session::Screenshot(const std::string& window, const std::string& path) {
  RunAndCapture({"import", "-window", window, path});
}

}  // namespace testsupport
