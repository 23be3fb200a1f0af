#pragma once

// What PulseAudio's playback and capture files offer the stack (PulseStack.cpp).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "platform/audio/CaptureDevice.h"

namespace platform::audio {

std::optional<WaveResult> ProbePulseOutput(const WaveFormat& format, const std::string& output);
std::optional<std::vector<OutputDevice>> ListPulseOutputs();
std::optional<WaveResult> OpenPulsePlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                            AutoResetEvent& event, const std::string& output);
std::optional<std::vector<OutputDevice>> ListPulseSources();
std::optional<WaveResult> OpenPulseCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                           std::string& reason);

}  // namespace platform::audio
