#pragma once

#include <string>

#include "platform/Controls.h"
#include "playback/PlaybackSession.h"

// The main window's handlers, the same for every toolkit: each copies its
// control into the generator settings the moment the control changes, so
// changes are heard while playback runs; "Пуск" and "Стоп" start and stop
// the worker. A toolkit's TForm1 derives from this, binds its controls
// once they are made, and supplies the message box and the wake-ups of its
// UI thread.
class Form1Handlers {
 public:
  void FormCreate();
  void FormDestroy();
  void btnPlayClick();
  void btnStopClick();
  void cbLtypChange();
  void cbRTypChange();
  void seLfreqChange();
  void seRfreqChange();
  void seLLevChange();
  void seRLevChange();

 protected:
  // The controls the handlers read, by their names in the form.
  struct Controls {
    platform::NumberControl *seLfreq, *seLLev, *seRfreq, *seRLev;
    platform::ChoiceControl *rgL, *rgR;
  };

  Form1Handlers() = default;
  ~Form1Handlers() = default;
  Form1Handlers(const Form1Handlers&) = delete;
  Form1Handlers& operator=(const Form1Handlers&) = delete;

  void Bind(const Controls& controls) { c_ = controls; }

  // On the UI thread, after a worker reported that its device failed.
  void PlaybackDeviceFailed();
  // On the UI thread: writes the dropouts workers reported to stderr,
  // which the desktop's journal keeps; the window itself shows nothing.
  void PrintDropouts();

  // The toolkit's plain message box (text in UTF-8); returns once closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // From a worker's thread: have the UI thread call PlaybackDeviceFailed()
  // or PrintDropouts() soon. Never blocks or allocates.
  virtual void WakeForDeviceFailure() noexcept = 0;
  virtual void WakeForDropouts() noexcept = 0;

 private:
  Controls c_{};
  // Starts the workers kept in ServiceThread and keeps what they report
  // for the UI thread; it outlives them (FormDestroy frees the last).
  PlaybackSession session_{[this] { WakeForDeviceFailure(); }, [this] { WakeForDropouts(); }};
};
