#pragma once

#include <cstdint>

#include "signal/StreamFormat.h"
#include "signal/SynthesisKernels.h"

// GenerateSignal at any rate and sample format: fills `frames` samples of
// one channel block (int16_t for s16, int32_t holding 24 or 32 bits for
// s24 and s32, float for f32) and advances `clock` by frames / rate. The
// phase of sample i is 2*pi*f * (i / rate + T); the level keeps its 16-bit
// meaning (StreamFormat.h), each sample rounded to the nearest value of its
// format and saturated at full scale. At 44100 Hz s16 it is GenerateSignal.
void GenerateChannel(void* block, const StreamFormat& format, std::int32_t kind, std::int32_t frequency,
                     std::int32_t level, std::int32_t frames, double& clock);
void GenerateChannelWith(const SynthesisKernels& kernels, void* block, const StreamFormat& format,
                         std::int32_t kind, std::int32_t frequency, std::int32_t level, std::int32_t frames,
                         double& clock);
