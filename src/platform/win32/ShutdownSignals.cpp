#include "platform/win32/ShutdownSignals.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<HWND> closing{nullptr};

// On a thread of the system's: posting is all it may do.
BOOL WINAPI CloseOnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  HWND window = closing.load();
  if (window == nullptr) return FALSE;
  PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

ShutdownSignals::ShutdownSignals(HWND window) {
  closing.store(window);
  SetConsoleCtrlHandler(&CloseOnConsoleEvent, TRUE);
}

ShutdownSignals::~ShutdownSignals() {
  SetConsoleCtrlHandler(&CloseOnConsoleEvent, FALSE);
  closing.store(nullptr);
}

}  // namespace platform
