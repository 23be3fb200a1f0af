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

// The same for 24- and 32-bit samples, whose full scale runs from `bottom`
// to `top` (whole numbers within 32 bits).
inline std::int32_t SaturateWideSample(double rounded, double bottom, double top) {
  if (rounded >= top) return static_cast<std::int32_t>(top);
  if (rounded <= bottom) return static_cast<std::int32_t>(bottom);
  if (std::isnan(rounded)) return 0;
  return static_cast<std::int32_t>(rounded);
}

// A float sample: the value clipped to full scale, +/-1.0, and rounded to
// the nearest float; no number is silence.
inline float SaturateFloatSample(double value) {
  if (value >= 1.0) return 1.0f;
  if (value <= -1.0) return -1.0f;
  if (std::isnan(value)) return 0.0f;
  return static_cast<float>(value);
}
