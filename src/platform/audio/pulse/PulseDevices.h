#pragma once

// What PulseAudio's playback and capture files offer the stack
// (PulseStack.cpp): a stream opened on the stack's connection, whose waits
// end at the deadline of the stack's call.
#include <memory>
#include <optional>
#include <string>

#include "platform/AutoResetEvent.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "platform/audio/CaptureDevice.h"
#include "platform/audio/pulse/PulseLoop.h"

namespace platform::audio {

std::optional<WaveResult> OpenPulsePlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                            AutoResetEvent& event, const std::string& output,
                                            std::shared_ptr<PulseLoop> connection, PulseLoop::Deadline deadline);
std::optional<WaveResult> OpenPulseCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                           std::string& reason, std::shared_ptr<PulseLoop> loop,
                                           PulseLoop::Deadline deadline);

}  // namespace platform::audio
