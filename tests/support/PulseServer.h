#pragma once

#include <string>

#include "support/Process.h"

namespace testsupport {

// A private PulseAudio server for one test process, whose default sink is
// a pipe sink writing 44100 Hz s16le stereo to a FIFO at real-time pace.
// The constructor points this process (and its children) at the server
// through PULSE_SERVER, XDG_RUNTIME_DIR and HOME, and starts it.
class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  void Start();
  void Kill();  // SIGKILL, as when the server crashes
  bool Running() { return server_.Running(); }

  const std::string& FifoPath() const { return fifo_; }
  // Number of playback streams on the server right now.
  int SinkInputs() const;

 private:
  std::string dir_;
  std::string fifo_;
  std::string socket_;
  Process server_;
};

// Waits until the previous test's streams are gone and the sink has
// written out what they left in the server, so that a recorder started
// next hears only what comes after.
void SettleSink(PulseServer& server);

}  // namespace testsupport
