#pragma once

#include <cstddef>
#include <cstdint>

#include "signal/StreamFormat.h"

// One output block as "Пуск" plays it: both channels from the current
// generator settings, each advancing its own clock (Ltime, Rtime), left
// then right, interleaved into `output` (BlockBytes(format) bytes). `left`
// and `right` are the channel blocks' scratch room (ChannelBlockBytes each,
// aligned for 32-bit samples).
// The playback worker and rendering to a file both make their blocks here,
// so a file holds the very samples the window plays.
void SynthesiseBlock(const StreamFormat& format, std::byte* output, void* left, void* right);

// The same at 44100 Hz s16: `output` holds kBlockSamples samples, `left`
// and `right` kBlockFrames each.
void SynthesiseBlock(std::int16_t* output, std::int16_t* left, std::int16_t* right);
