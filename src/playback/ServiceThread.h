#pragma once

#include <memory>

#include "platform/Thread.h"

// The playback worker. Constructing one starts it: it opens the default
// output device for 44100 Hz 16-bit stereo, keeps two buffers queued and
// refills each from the current generator settings as soon as it has been
// played, until it is told to stop (Terminate) or the device fails. It owns
// the device, its event and its buffer memory for the length of its run and
// reports nothing: a device that cannot be opened just ends the run.
class TServiceThread final : public platform::TThread {
 public:
  TServiceThread() { Start(); }
  ~TServiceThread() override { TerminateAndWait(); }

 protected:
  void Execute() override;
};

// The worker started by the last press of "Пуск"; used by the UI thread only.
extern std::unique_ptr<TServiceThread> ServiceThread;
