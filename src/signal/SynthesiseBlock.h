#pragma once

#include <cstdint>

// One output block as "Пуск" plays it: both channels from the current
// generator settings, each advancing its own clock (Ltime, Rtime), left
// then right, interleaved into `output` (kBlockSamples samples). `left`
// and `right` are the channel blocks' scratch room (kBlockFrames each).
// The playback worker and rendering to a file both make their blocks here,
// so a file holds the very samples the window plays.
void SynthesiseBlock(std::int16_t* output, std::int16_t* left, std::int16_t* right);
