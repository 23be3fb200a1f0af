#pragma once

// The seam between the program and the system's sound: one driver for
// both directions, the system's own (the first sound stack that is there
// on Linux, waveform audio on Windows, SDL2 elsewhere) unless a test
// installs another with ScopedSoundDriver. WaveOut and WaveIn open their
// devices through it.
#include <memory>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveFormat.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"

namespace platform {

// `output` names an output device in the stack's own terms (a PipeWire
// node, a PulseAudio sink, an ALSA PCM, a waveOut device's name); empty
// for the stack's default.
class SoundDriver {
 public:
  virtual ~SoundDriver() = default;
  // Ok exactly when the output can be opened now in the given format.
  virtual WaveResult Probe(const std::string& output, const WaveFormat& format) = 0;
  // Opens the output; the device sets `event` once on opening.
  virtual WaveResult OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const std::string& output,
                                  const WaveFormat& format, AutoResetEvent& event) = 0;
  // The output devices the system offers, by name; empty when there is no stack.
  virtual std::vector<OutputDevice> ListOutputs() { return {}; }
  // The output in words, for messages: after a successful Probe, where it is.
  virtual std::string OutputName(const std::string& output) const {
    return output.empty() ? "the default output device" : "output device " + output;
  }
  // See WaveIn::Open; `reason` gets words for any result but Ok.
  virtual WaveResult OpenCapture(std::unique_ptr<WaveInDevice>&, const std::string& /*source*/,
                                 const std::string& /*output*/, const WaveFormat&, std::string& reason) {
    reason = "capture is not supported on this system";
    return WaveResult::NoDevice;
  }
  // The capture sources the system offers, by name (monitors included);
  // empty when there is no stack.
  virtual std::vector<OutputDevice> ListSources() { return {}; }
};

// The driver in use.
SoundDriver& CurrentSoundDriver();

class ScopedSoundDriver {
 public:
  explicit ScopedSoundDriver(SoundDriver& driver);
  ~ScopedSoundDriver();
  ScopedSoundDriver(const ScopedSoundDriver&) = delete;
  ScopedSoundDriver& operator=(const ScopedSoundDriver&) = delete;

 private:
  SoundDriver* previous_;
};

// The system's own driver.
SoundDriver& SystemSoundDriver();

}  // namespace platform
