#pragma once

#include <cstdint>

// Fills one channel block with count / 2 samples of the given kind
// (Silence, Sine or Meander), frequency in Hz and peak level in sample units.
// `clock` is the time in seconds of the block's first sample; on return it
// holds the time of the next block's first sample, so that successive blocks
// of an unchanged signal join without a phase jump. Silence resets the clock
// to 0.0; an unknown kind leaves block and clock untouched.
//
// Every sample's phase is computed afresh from the absolute time,
// sin(2*pi*f * (i / 44100.0 + T)), never accumulated. Samples are rounded to
// nearest (ties to even) and saturated to the 16-bit range.
void GenerateSignal(std::int16_t* block, std::int32_t kind, std::int32_t frequency,
                    std::int32_t level, std::int32_t count, double& clock);
