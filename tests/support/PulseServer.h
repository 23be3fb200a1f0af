#pragma once

#include <string>

#include "support/Process.h"
#include "support/SoundStack.h"

namespace testsupport {

// A private PulseAudio server for one test process, whose default sink is
// a pipe sink writing stereo to a FIFO at real-time pace: 44100 Hz s16le
// unless `sink` says otherwise. The constructor points this process (and
// its children) at the server through PULSE_SERVER, XDG_RUNTIME_DIR and
// HOME, and starts it. `resampleMethod` (one of pulseaudio
// --dump-resample-methods) replaces the server's default resampler.
class PulseServer final : public SoundStack {
 public:
  explicit PulseServer(PipeSinkFormat sink = {}, std::string resampleMethod = {});
  ~PulseServer() override;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  std::string Name() const override { return "PulseAudio"; }
  void Start() override;
  void Kill() override { server_.Kill(); }
  void Freeze() override;
  void Thaw() override;
  bool Running() override { return server_.Running(); }

  const std::string& FifoPath() const override { return fifo_; }
  const std::string& SocketPath() const { return socket_; }
  // Number of playback streams on the server right now.
  int Streams() const override;
  int SinkInputs() const { return Streams(); }
  std::vector<int> ServerPids() override { return {server_.Pid()}; }

 private:
  void GiveDesktopPriorities();

  const PipeSinkFormat sink_;
  const std::string resampleMethod_;
  std::string dir_;
  std::string fifo_;
  std::string socket_;
  Process server_;
};

// Playback streams on the pulse server this process points at (through
// pactl, which PipeWire's pulse server also answers).
int PulseStreams();

}  // namespace testsupport
