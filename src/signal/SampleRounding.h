#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// A rounded sample value saturated to 16 bits. Levels outside the 16-bit
// range (readable while the user types) clip rather than wrap around; a
// value that is no number (from a non-finite clock) is silence.
inline std::int16_t SaturateSample(double rounded) {
  if (rounded >= 32767.0) return 32767;
  if (rounded <= -32768.0) return -32768;
  if (std::isnan(rounded)) return 0;
  return static_cast<std::int16_t>(rounded);
}

inline std::int16_t SaturateLevel(std::int64_t level) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(level, -32768, 32767));
}
