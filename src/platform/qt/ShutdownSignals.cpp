#include "platform/qt/ShutdownSignals.h"

#include <QCoreApplication>
#include <QWidget>

#if !defined(_WIN32)
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

#if !defined(_WIN32)
namespace {

int wakeFds[2] = {-1, -1};

// What ends a run without a window ends the window too: Ctrl+C, a
// termination, the terminal going away, a quit from the keyboard.
constexpr int kShutdownSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void OnShutdownSignal(int) {
  const char byte = 1;
  // Only async-signal-safe calls here.
  [[maybe_unused]] const ssize_t written = write(wakeFds[1], &byte, 1);
}

}  // namespace

ShutdownSignals::ShutdownSignals(QWidget* window) {
  if (pipe(wakeFds) != 0) return;
  for (const int fd : wakeFds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, window, [window] {
    char drain[16];
    while (read(wakeFds[0], drain, sizeof drain) > 0) {
    }
    window->close();
    // Also ends a modal box's loop, which would otherwise keep the program
    // running after its window has closed.
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = &OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kShutdownSignals) sigaction(signal, &action, nullptr);
}

ShutdownSignals::~ShutdownSignals() {
  // Ignored from here to the exit: the window is closing already, and a
  // second signal must not kill the program while it releases the device.
  for (const int shutdown : kShutdownSignals) signal(shutdown, SIG_IGN);
  for (int& fd : wakeFds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}
#else
// Windows ends a windowed program through its window: nothing to add.
ShutdownSignals::ShutdownSignals(QWidget*) {}
ShutdownSignals::~ShutdownSignals() = default;
#endif

}  // namespace platform
