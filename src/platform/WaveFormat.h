#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint16_t kWaveFormatPcm = 1;
// 32-bit IEEE floats, full scale at +/-1.0.
inline constexpr std::uint16_t kWaveFormatIeeeFloat = 3;

// The sample encodings a device is opened with, all little-endian and
// interleaved: signed 16-bit, signed 24-bit packed in three bytes, signed
// 32-bit, and 32-bit float.
enum class SampleEncoding { S16, S24, S32, F32 };

// The PCM format a wave-out device is opened with.
struct WaveFormat {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t cbSize = 0;
};

// The encoding a format stands for; false when it is none of the four.
bool EncodingOf(const WaveFormat& format, SampleEncoding& encoding);

// Whether every sample of `given` is a sample of `played` too, so that a
// stack that converts one to the other changes nothing: wider integers hold
// narrower ones, and a float's 24-bit mantissa holds s16 and s24 but not
// s32; no integer holds a float's smallest values.
bool Holds(SampleEncoding played, SampleEncoding given);

// The encoding's name as the command line spells it ("s24").
const char* EncodingName(SampleEncoding encoding);

}  // namespace platform
