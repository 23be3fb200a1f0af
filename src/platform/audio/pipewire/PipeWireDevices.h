#pragma once

// What PipeWire's playback and capture files offer the stack (PipeWireStack.cpp).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "platform/audio/CaptureDevice.h"

namespace platform::audio {

std::optional<WaveResult> ProbePipeWireOutput(const WaveFormat& format, const std::string& output);
std::optional<std::vector<OutputDevice>> ListPipeWireOutputs();
std::optional<WaveResult> OpenPipeWirePlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                            AutoResetEvent& event, const std::string& output);
std::optional<std::vector<OutputDevice>> ListPipeWireSources();
std::optional<WaveResult> OpenPipeWireCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                           std::string& reason);

}  // namespace platform::audio
