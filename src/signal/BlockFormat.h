#pragma once

#include <cstddef>
#include <cstdint>

// The fixed PCM format of everything the generator produces:
// 44100 Hz, signed 16-bit, two channels, in blocks of 8192 frames.
inline constexpr std::int32_t kSampleRate = 44100;
inline constexpr std::int32_t kChannels = 2;
inline constexpr std::int32_t kBlockFrames = 8192;
// Samples of both channels in one output buffer: the count GenerateSignal
// and InterleaveChannels are called with.
inline constexpr std::int32_t kBlockSamples = kBlockFrames * kChannels;
inline constexpr std::size_t kChannelBlockBytes = kBlockFrames * sizeof(std::int16_t);
inline constexpr std::size_t kOutputBufferBytes = kBlockSamples * sizeof(std::int16_t);
// Duration of one block in seconds (about 185.76 ms).
inline constexpr double kBlockSeconds = double(kBlockFrames) / double(kSampleRate);
