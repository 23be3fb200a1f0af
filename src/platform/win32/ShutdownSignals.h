#pragma once

#include <windows.h>

namespace platform {

// While it lives, Ctrl+C, Ctrl+Break and the console's closing close the
// window as its close box does, so the program ends as it does then: the
// console's closing waits for WindowClosed, 4 s at most, since Windows
// ends the process once its handler returns.
class ShutdownSignals {
 public:
  explicit ShutdownSignals(HWND window);
  ~ShutdownSignals();
  // The window and its playback are gone.
  void WindowClosed();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;
};

}  // namespace platform
