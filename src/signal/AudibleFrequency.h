#pragma once

#include <cstdint>

// The lowest frequency that may reach the output: the bottom of the audio
// band. Below it a sine is infrasound and a meander at 0 Hz is a constant
// +level, DC that can hurt a tweeter or trip an amplifier's protection.
inline constexpr std::int32_t kLowestAudibleHz = 20;

// The meander is the sampled sign of a sine, not band-limited: its odd
// harmonics fold at the sample rate, and one that folds to near 0 Hz is DC
// or infrasound at level / k (a meander at a third of the rate holds a mean
// of a third of its level). Harmonics up to this one (-30 dB) count.
inline constexpr int kHighestFoldedHarmonic = 31;

// The lowest harmonic (1 for the tone itself) of a channel of this kind at
// this frequency that sounds below the audio band once sampled at
// `sampleRate`, or 0 when none does (and for silence). A frequency below
// the band, 0 and negatives included, is its own first harmonic.
int HarmonicBelowAudioBand(std::int32_t kind, std::int32_t frequency, std::int32_t sampleRate);

// What a frequency field sends to the generator for the value it reads.
// A typed value plays as typed ("50" plays 50 Hz until the field is left)
// unless it would sound below the audio band: 0, a negative number, the
// "1" and "15" on the way to "150", a multiple of the sample rate (which
// sampling folds to 0 Hz), or for a meander a frequency whose harmonics
// fold there. Such a value plays as an empty field does, at the field's
// minimum, until the text reads an audible value.
std::int32_t AudibleFrequency(std::int32_t kind, std::int32_t typed, std::int32_t fieldMinimum,
                              std::int32_t sampleRate);
