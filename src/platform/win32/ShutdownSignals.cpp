#include "platform/win32/ShutdownSignals.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<HWND> closing{nullptr};

// How long the console's closing waits for the window to close: Windows
// ends the process itself 5 s after the event.
constexpr DWORD kCloseWaitMs = 4000;

// Set once the window, and the playback with it, has closed; a
// manual-reset event that lives as long as the process, since a handler
// may still be waiting on it as the program ends.
HANDLE WindowClosedEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// On a thread of the system's: it posts the close and, on the console's
// closing, after which Windows ends the process as soon as this returns,
// waits (bounded) until the window has closed as its close box closes it.
BOOL WINAPI CloseOnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  HWND window = closing.load();
  if (window == nullptr) return FALSE;
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (event == CTRL_CLOSE_EVENT && WindowClosedEvent() != nullptr)
    WaitForSingleObject(WindowClosedEvent(), kCloseWaitMs);
  return TRUE;
}

}  // namespace

ShutdownSignals::ShutdownSignals(HWND window) {
  WindowClosedEvent();  // made before any handler can wait on it
  closing.store(window);
  SetConsoleCtrlHandler(&CloseOnConsoleEvent, TRUE);
}

void ShutdownSignals::WindowClosed() {
  if (WindowClosedEvent() != nullptr) SetEvent(WindowClosedEvent());
}

ShutdownSignals::~ShutdownSignals() {
  SetConsoleCtrlHandler(&CloseOnConsoleEvent, FALSE);
  closing.store(nullptr);
}

}  // namespace platform
