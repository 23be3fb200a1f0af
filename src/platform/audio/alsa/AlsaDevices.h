/*
 * Declares how the stack probes, lists and opens ALSA PCMs for playback and capture; an empty
 * optional from the probe or a list means ALSA has nothing to offer, as when libasound is not
 * loaded.
 */
#pragma once

// What ALSA's playback and capture files offer the stack (AlsaStack.cpp).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "platform/audio/CaptureDevice.h"

namespace platform::audio {

// With `output` empty, "default" is tried and nullopt says it did not open; a named PCM gives
// NoDevice instead.
std::optional<WaveResult> ProbeAlsaOutput(const WaveFormat& format, const std::string& output);
std::optional<std::vector<OutputDevice>> ListAlsaOutputs();
std::optional<WaveResult> OpenAlsaPlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                            AutoResetEvent& event, const std::string& output);
std::optional<std::vector<OutputDevice>> ListAlsaSources();
std::optional<WaveResult> OpenAlsaCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                           std::string& reason);

}  // namespace platform::audio
