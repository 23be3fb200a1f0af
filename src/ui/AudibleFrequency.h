#pragma once

#include <cstdint>

// The lowest frequency the window lets reach the output: the bottom of the
// audio band. Below it a sine is infrasound and a meander at 0 Hz is a
// constant +level, DC that can hurt a tweeter or trip an amplifier's
// protection.
inline constexpr std::int32_t kLowestAudibleHz = 20;

// What a frequency field sends to the generator for the value it reads.
// A typed value plays as typed ("50" plays 50 Hz until the field is left)
// unless it would sound below the audio band: 0, a negative number, the
// "1" and "15" on the way to "150", or a multiple of the sample rate, which
// sampling folds down to (near) 0 Hz. Such a value plays as an empty field
// does, at the field's minimum, until the text reads an audible value.
std::int32_t AudibleFrequency(std::int32_t typed, std::int32_t fieldMinimum, std::int32_t sampleRate);
