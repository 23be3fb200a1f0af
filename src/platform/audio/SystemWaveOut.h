#pragma once

#include <string>

#include "platform/WaveOut.h"

namespace platform {

// The system's sound output: device 0 is the default output device of the
// first sound stack that is there. On Linux: a PipeWire server through its
// own API, else a PulseAudio server (which may be PipeWire's), else ALSA's
// "default" PCM. Elsewhere: SDL2's default device.
WaveOutDriver& SystemWaveOutDriver();

// Makes device 0 the named device of the stack in use instead of its
// default (empty: the default again). Call before any worker starts.
void SelectSystemOutput(const std::string& name);

}  // namespace platform
