#pragma once

#include <cstdint>

// Packs two channel blocks into 16-bit stereo frames, left sample first:
// dest[2k] = left[k], dest[2k + 1] = right[k]. Writes exactly `count`
// samples, so an odd count ends with a left sample.
void InterleaveChannels(std::int16_t* dest, const std::int16_t* left,
                        const std::int16_t* right, std::int32_t count);
