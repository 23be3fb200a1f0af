#pragma once

#include <spa/param/audio/raw.h>

#include "platform/WaveFormat.h"

namespace platform::audio {

// PipeWire's name for an encoding; S24_LE is three bytes a sample, as ours
// is (S24_32_LE would be four).
spa_audio_format SpaAudioFormat(SampleEncoding encoding);

}  // namespace platform::audio
