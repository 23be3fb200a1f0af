#pragma once

#include "platform/WaveOut.h"

namespace platform {

// The system's sound output through SDL2's audio API: device 0 is SDL's
// default output device (on Linux the PipeWire or PulseAudio server's
// default sink, or ALSA's default device).
WaveOutDriver& SystemWaveOutDriver();

}  // namespace platform
