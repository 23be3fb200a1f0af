#pragma once

#include <cstdint>
#include <string>

// The lines that tell what a sound stack does to the stream on its way to
// the listener, as a worker reported it (TServiceThread's onResampled and
// onNarrowed): each ends in a newline, ready for stderr.

// The stack now plays `playedRate`: it resamples the stream's `streamRate`
// to it, or no longer does when the two are equal.
std::string ResampledLine(std::uint32_t playedRate, std::uint32_t streamRate);

// `stack` ("ALSA") plays the samples in `playedFormat` ("s16"), which
// cannot hold them all.
std::string NarrowedLine(const char* playedFormat, const char* stack);

// Another client's stream plays into the same output on `stack`: what the
// output plays is a mix.
std::string SharedLine(const char* stack);
