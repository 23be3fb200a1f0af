#pragma once

#include <windows.h>
#include <mmreg.h>

#include "platform/WaveFormat.h"

namespace platform::audio::winmm {

// A format as waveOutOpen takes it: the plain WAVEFORMATEX for 16-bit PCM
// in one or two channels, WAVEFORMATEXTENSIBLE for wider samples, floats
// and more channels, as Windows asks for those.
struct NativeFormat {
  WAVEFORMATEXTENSIBLE extensible{};
  const WAVEFORMATEX* get() const { return &extensible.Format; }
};

// False for a format the program does not play.
bool ToNativeFormat(const WaveFormat& format, NativeFormat& native);

}  // namespace platform::audio::winmm
