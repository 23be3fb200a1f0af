#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>

#include "playback/PlaybackDropout.h"
#include "ui/CurrentRunFailure.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace platform {
class TRadioGroup;
class UiWakeUp;
class TSpinEdit;
}  // namespace platform

// The main window: one panel per channel choosing the kind of signal, its
// frequency and level, and the buttons that start and stop playback. Each
// handler copies its control into the generator settings the moment the
// control changes, so changes are heard while playback runs.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* btnPlay;
  QPushButton* btnStop;
  QGroupBox* GroupBox1;
  QLabel* Label3;
  QLabel* Label4;
  platform::TSpinEdit* seLfreq;
  platform::TSpinEdit* seLLev;
  platform::TRadioGroup* rgL;
  QGroupBox* GroupBox2;
  QLabel* Label6;
  QLabel* Label7;
  platform::TSpinEdit* seRfreq;
  platform::TSpinEdit* seRLev;
  platform::TRadioGroup* rgR;

 public slots:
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

 private:
  void LoadDescription();
  void ConnectHandlers();
  // On the UI thread, after a worker reported that its device failed.
  void PlaybackDeviceFailed();
  // On the UI thread: writes the dropouts workers reported to stderr,
  // which the desktop's journal keeps; the window itself shows nothing.
  void PrintDropouts();

  // Which run's failure may still be shown.
  CurrentRunFailure failure_;
  platform::UiWakeUp* deviceFailed_ = nullptr;
  // From the worker's thread to the UI thread; one worker writes at a time.
  DropoutLog dropouts_;
  // The rate a stack was found to resample the stream to, until printed.
  std::atomic<std::uint32_t> resampledTo_{0};
  // The format a stack was found to narrow the samples to, until printed.
  std::atomic<const char*> narrowedTo_{nullptr};
  std::atomic<const char*> narrowedBy_{"the server"};
  // The stack a worker found another stream playing into its output on,
  // until printed.
  std::atomic<const char*> sharedOn_{nullptr};
  platform::UiWakeUp* dropoutReported_ = nullptr;
};
