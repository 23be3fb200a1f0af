#pragma once

#include <signal.h>

#include <string>

#include "support/Process.h"
#include "support/SoundStack.h"

namespace testsupport {

// Plain ALSA with no sound server: the "default" PCM writes raw frames to
// a FIFO that a paced card (tests/support/paced_card) drains at 44100
// frames per second, as a sound card would, into the FIFO the tests read.
class AlsaCard final : public SoundStack {
 public:
  AlsaCard();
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
  std::string dir_;
  std::string in_;
  std::string out_;
  Process card_;
};

}  // namespace testsupport
