#pragma once

#include <cstddef>
#include <cstdint>

#include "signal/StreamFormat.h"

// Packs two channel blocks into 16-bit stereo frames, left sample first:
// dest[2k] = left[k], dest[2k + 1] = right[k]. Writes exactly `count`
// samples, so an odd count ends with a left sample.
void InterleaveChannels(std::int16_t* dest, const std::int16_t* left,
                        const std::int16_t* right, std::int32_t count);

// The same for any sample format: `frames` frames from two channel blocks
// as GenerateChannel makes them, written to `dest` as the stream carries
// them (StreamFormat.h), little-endian.
void InterleaveFrames(const StreamFormat& format, std::byte* dest, const void* left, const void* right,
                      std::int32_t frames);
