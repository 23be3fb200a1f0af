#pragma once

#include <windows.h>

namespace platform {

// While it lives, Ctrl+C, Ctrl+Break and the console's closing close the
// window as its close box does, so the program ends as it does then.
class ShutdownSignals {
 public:
  explicit ShutdownSignals(HWND window);
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;
};

}  // namespace platform
