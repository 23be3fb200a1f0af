#pragma once

// What PipeWire's playback and capture files offer the stack
// (PipeWireStack.cpp): a stream opened on the stack's connection, whose
// waits end at the deadline of the stack's call.
#include <time.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/AutoResetEvent.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "platform/audio/CaptureDevice.h"
#include "platform/audio/pipewire/PipeWireLoop.h"

namespace platform::audio {

std::optional<WaveResult> OpenPipeWirePlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                               AutoResetEvent& event, const std::string& output,
                                               std::shared_ptr<PipeWireLoop> loop, const timespec& deadline);
std::optional<WaveResult> OpenPipeWireCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                              std::string& reason, std::shared_ptr<PipeWireLoop> loop,
                                              const timespec& deadline);

}  // namespace platform::audio
