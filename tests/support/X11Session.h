#pragma once

#include <string>
#include <vector>

#include "support/Process.h"

namespace testsupport {

// A virtual X display (Xvfb) with a window manager (openbox), for driving
// the real program as a user would. The constructor points DISPLAY at it.
class X11Session {
 public:
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  const std::string& Display() const { return display_; }

  // The id of the first window whose title contains `title`, or "" when
  // none appears within the time-out.
  std::string FindWindow(const std::string& title, std::chrono::milliseconds timeout);
  // How many visible windows have `title` in their title now.
  int CountWindows(const std::string& title);
  // Waits until no visible window has `title` in its title; false when one
  // is still there at the time-out.
  bool WaitUntilGone(const std::string& title, std::chrono::milliseconds timeout);
  // A left click at a point of the window's client area.
  void Click(const std::string& window, int x, int y);
  // Keys pressed in the window, one after another, in xdotool's names
  // ("Home", "Delete", "ctrl+a"), `delayMs` apart; then text typed a key
  // at a time, as fast as a person types.
  void Keys(const std::string& window, const std::vector<std::string>& keys, int delayMs = 50);
  void Type(const std::string& window, const std::string& text, int delayMs = 150);
  // Closes the window as a user would (Alt+F4 through the window manager).
  void Close(const std::string& window);
  void Screenshot(const std::string& window, const std::string& path);

 private:
  void StartServer();

  std::string dir_;
  std::string display_;
  Process server_;
  Process windowManager_;
};

}  // namespace testsupport
