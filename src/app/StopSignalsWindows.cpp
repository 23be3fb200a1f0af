#include <windows.h>

#include <atomic>

#include "app/StopSignals.h"

namespace {

// The numbers Linux gives the same stops, for the exit status.
constexpr int kInterrupt = 2;  // SIGINT
constexpr int kHangUp = 1;     // SIGHUP

// The stop that came and not yet taken (0: none), and an event that wakes
// the taker; the console's handler runs on a thread of its own.
std::atomic<int> pending{0};
HANDLE wake = nullptr;
// Set once the run that took a stop has ended: closing the console ends
// the process as soon as the handler returns, so it waits (bounded, inside
// the five seconds Windows gives) for the device to be released first.
HANDLE released = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  int none = 0;
  pending.compare_exchange_strong(none, closing ? kHangUp : kInterrupt);
  SetEvent(wake);
  if (closing) WaitForSingleObject(released, 4000);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
  if (wake == nullptr) wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (released == nullptr) released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

// As on Linux, the handler stays to the exit: a second Ctrl+C while the
// device is released must not end the process another way.
StopSignals::~StopSignals() { SetEvent(released); }

int StopSignals::Take(std::chrono::nanoseconds timeout) {
  if (const int stop = pending.exchange(0)) return stop;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  WaitForSingleObject(wake, static_cast<DWORD>(ms));
  return pending.exchange(0);
}
