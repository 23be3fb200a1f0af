#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint16_t kWaveFormatPcm = 1;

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

}  // namespace platform
