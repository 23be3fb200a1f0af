#pragma once

#include <QObject>

namespace platform {

// Turns SIGINT and SIGTERM into a close of the given window, so that Ctrl+C,
// `kill` or a desktop logout end the program as closing its window does:
// playback stopped and the device released before the process exits.
// The signal handler only writes a byte to a pipe; the window is closed on
// the UI thread when the event loop reads it.
class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownSignals(QWidget* window);
  ~ShutdownSignals() override;
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;
};

}  // namespace platform
