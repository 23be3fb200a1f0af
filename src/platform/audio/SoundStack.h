#pragma once

// One sound stack (PipeWire, PulseAudio, plain ALSA) serving both
// directions: its outputs and sources, a probe of an output, a playback
// and a capture opened on it.
//
// Each call answers nullopt when the stack is not on this system at all
// (no server socket, no such library or card), so the caller asks the
// next stack; a stack that is there but has no such device, or does not
// answer in time, says NoDevice; otherwise Ok or what went wrong.
// `reason` gets words a person reads for every answer but Ok.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "platform/audio/Backend.h"
#include "platform/audio/CaptureDevice.h"

namespace platform::audio {

class SoundStack {
 public:
  virtual ~SoundStack() = default;
  virtual const char* Name() const = 0;
  // The outputs (sinks, PCMs), the default marked.
  virtual std::optional<std::vector<OutputDevice>> ListOutputs() = 0;
  // The capture sources, monitors of the outputs included.
  virtual std::optional<std::vector<OutputDevice>> ListSources() = 0;
  // Whether `output` (empty: the default) is there and takes the format;
  // no stream is opened.
  virtual std::optional<WaveResult> Probe(const WaveFormat& format, const std::string& output,
                                          std::string& reason) = 0;
  virtual std::optional<WaveResult> OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                                 AutoResetEvent& event, const std::string& output,
                                                 std::string& reason) = 0;
  virtual std::optional<WaveResult> OpenCapture(std::unique_ptr<WaveInDevice>& device,
                                                const CaptureRequest& request, std::string& reason) = 0;
};

SoundStack& PipeWireStack();
SoundStack& PulseStack();
SoundStack& AlsaStack();

// The stacks in the order they are asked: the first that is there decides.
std::span<SoundStack* const> SoundStacks();

}  // namespace platform::audio
