#pragma once

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <vector>

namespace platform {

// Watches the toolkit's start-up for the one failure a user can meet in
// normal use: no display to open a window on (no DISPLAY, a display that
// does not answer, a Wayland session without Qt's Wayland plugin). Qt
// would abort the process there with a hint to reinstall it; instead the
// program says in one line that there is no display and that -n plays
// without one, and exits with status 2, before anything has played.
//
// Made before the QApplication and Done() after it: Qt's messages from
// its start-up are held meanwhile and passed on once it has started, so
// that a failed start prints only the one line.
class DisplayStart {
 public:
  DisplayStart();
  ~DisplayStart();
  DisplayStart(const DisplayStart&) = delete;
  DisplayStart& operator=(const DisplayStart&) = delete;

  void Done();

  // Where a Wayland session is asked for, X11 as its fallback. It sets the
  // environment, so it runs first thing in main, before any thread.
  static void PreferAFallbackDisplay();

  // The line said when no display could be opened.
  static QString NoDisplayMessage();

 private:
  bool done_ = false;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace platform
