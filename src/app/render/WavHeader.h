#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "signal/StreamFormat.h"

namespace render {

// The bytes before the samples of a WAV stream of `frames` frames in
// `format`, the same for a file, a pipe and a device:
// - a plain 44-byte RIFF/WAVE header (a 16-byte fmt chunk, tag 1 PCM for
//   s16, s24 and s32, tag 3 IEEE float for f32) when the length fits in
//   its 32-bit sizes;
// - past 4 GiB, RF64 (its ds64 chunk holds the 64-bit sizes) when
//   `rf64Allowed` (the output is a file that a reader can take whole);
// - otherwise, and for an endless stream (no `frames`), the plain header
//   with both sizes 0xFFFFFFFF, "unknown", as arecord and sox write to a
//   pipe.
std::vector<std::uint8_t> WavHeader(const StreamFormat& format, std::optional<std::int64_t> frames,
                                    bool rf64Allowed);

// Whether `frames` frames in `format` are more than a plain header's sizes
// hold.
bool PastPlainWavSizes(const StreamFormat& format, std::int64_t frames);

}  // namespace render
