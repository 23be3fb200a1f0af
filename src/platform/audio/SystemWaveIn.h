#pragma once

#include "platform/WaveIn.h"

namespace platform {

// The system's capture: on Linux the first sound stack that is there, in
// the order playback asks them (a PipeWire server through its own API,
// else a PulseAudio server, else ALSA's PCMs); elsewhere none.
WaveInDriver& SystemWaveInDriver();

}  // namespace platform
