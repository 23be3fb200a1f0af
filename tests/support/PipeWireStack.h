#pragma once

#include <signal.h>

#include <string>

#include "support/Process.h"
#include "support/SoundStack.h"

namespace testsupport {

// The graph a PipeWireStack runs: clocked at `rate` and at no other, and
// its default sink. 44100 Hz (a stream asking for it plays untouched) and
// a 44100 Hz s16le sink unless chosen; a rate of 48000 is Debian's default
// desktop, which resamples a stream at any other rate. `maxQuantum`, when
// set, is the longest period the graph may run (default.clock.max-quantum;
// PipeWire's own default is 2048 frames).
struct PipeWireGraph {
  unsigned rate = 44100;
  PipeSinkFormat sink;
  unsigned maxQuantum = 0;
  // Another rate the graph may switch to when a client asks for it.
  unsigned otherRate = 0;
};

// A private PipeWire desktop stack: a session bus, pipewire, wireplumber
// and pipewire-pulse, with the graph clocked at one rate and a pipe sink
// as the default sink.
class PipeWireStack final : public SoundStack {
 public:
  explicit PipeWireStack(PipeWireGraph graph = {});
  ~PipeWireStack() override;
  PipeWireStack(const PipeWireStack&) = delete;
  PipeWireStack& operator=(const PipeWireStack&) = delete;

  std::string Name() const override { return "PipeWire"; }
  void Start() override;
  void Kill() override;
  void Freeze() override { pipewire_.Signal(SIGSTOP); }
  void Thaw() override { pipewire_.Signal(SIGCONT); }
  bool Running() override { return pipewire_.Running(); }
  const std::string& FifoPath() const override { return fifo_; }
  int Streams() const override;
  std::vector<int> ServerPids() override {
    return {pipewire_.Pid(), sessionManager_.Pid(), pulseServer_.Pid()};
  }
  // PipeWire's pipe sink writes only while a stream plays.
  bool SinkRunsWhenIdle() const override { return false; }

 private:
  void StopAll();

  const PipeWireGraph graph_;
  std::string dir_;
  std::string fifo_;
  Process bus_;
  Process pipewire_;
  Process sessionManager_;
  Process pulseServer_;
};

}  // namespace testsupport
