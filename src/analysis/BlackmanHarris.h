#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

// The 7-term Blackman-Harris window of `length` points, periodic (DFT-even)
// as spectral analysis wants it. Its highest sidelobe is about -180 dB, so
// a full-scale tone leaks nothing measurable into the bins a THD+N of
// -100 dB or below is summed from; the main lobe spans +/-7 bins.
std::vector<double> BlackmanHarris7(std::size_t length);

// Half-width, in bins, of what a tone's power is summed over: the main lobe
// and a margin for a frequency that falls between bins.
inline constexpr int kToneHalfWidthBins = 10;

}  // namespace analysis
