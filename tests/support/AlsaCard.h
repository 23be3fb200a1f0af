#pragma once

#include <signal.h>

#include <string>

#include "support/Process.h"
#include "support/SoundStack.h"

namespace testsupport {

// Plain ALSA with no sound server: the "default" PCM writes raw frames to
// a FIFO that a paced card (tests/support/paced_card) drains at 44100
// frames per second, as a sound card would, into the FIFO the tests read.
// The card's buffer is its input pipe: `bufferFrames` (rounded up to a
// power of two of pipe pages), 1024 frames when 0.
class AlsaCard final : public SoundStack {
 public:
  explicit AlsaCard(unsigned bufferFrames = 0);
  ~AlsaCard() override;
  AlsaCard(const AlsaCard&) = delete;
  AlsaCard& operator=(const AlsaCard&) = delete;

  std::string Name() const override { return "ALSA"; }
  void Start() override;
  void Kill() override { card_.Kill(); }
  void Freeze() override { card_.Signal(SIGSTOP); }
  void Thaw() override { card_.Signal(SIGCONT); }
  bool Running() override { return card_.Running(); }
  const std::string& FifoPath() const override { return out_; }
  // Processes other than the card that hold the PCM's FIFO open.
  int Streams() const override;
  // The card stands for hardware: no server process to count.
  std::vector<int> ServerPids() override { return {}; }

 private:
  const unsigned bufferFrames_;
  std::string dir_;
  std::string in_;
  std::string out_;
  Process card_;
};

}  // namespace testsupport
