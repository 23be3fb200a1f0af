#pragma once

#include <cmath>
#include <limits>

namespace analysis {

// 10 log10(power / reference): -inf for no power at all, NaN without a
// reference to compare with.
inline double PowerRatioDb(double power, double reference) {
  if (!(reference > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  if (!(power > 0.0)) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(power / reference);
}

inline double AmplitudeRatioDb(double amplitude, double reference) {
  return PowerRatioDb(amplitude * amplitude, reference * reference);
}

// Full scale of a 16-bit sample: a sine of this peak is 0 dBFS.
inline constexpr double kFullScale = 32768.0;

}  // namespace analysis
