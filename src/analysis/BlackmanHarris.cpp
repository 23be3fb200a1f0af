#include "analysis/BlackmanHarris.h"

#include <cmath>
#include <numbers>

namespace analysis {

namespace {

// w[n] = sum_k (-1)^k a_k cos(2 pi k n / N), the coefficients of the
// 7-term Blackman-Harris window as given by O. M. Solomon, Jr., "The use of
// DFT windows in signal-to-noise ratio and harmonic distortion
// computations", IEEE Trans. Instrum. Meas. 43(2), 194-199, 1994 (the same
// figures as H.-H. Albrecht's minimum-sidelobe 7-term cosine window).
constexpr double kCoefficients[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                    0.01081174209837, 0.00077658482522, 0.00001388721735};

}  // namespace

std::vector<double> BlackmanHarris7(std::size_t length) {
  std::vector<double> window(length);
  const double step = 2.0 * std::numbers::pi / static_cast<double>(length);
  // cos(k x) by the Chebyshev recurrence from cos x: one cosine per point
  // instead of seven, within a few ulp of the direct sum.
  for (std::size_t n = 0; n < length; ++n) {
    const double c1 = std::cos(step * static_cast<double>(n));
    double previous = 1.0, current = c1;
    double sum = kCoefficients[0] - kCoefficients[1] * c1;
    double sign = 1.0;
    for (std::size_t k = 2; k < std::size(kCoefficients); ++k) {
      const double next = 2.0 * c1 * current - previous;
      previous = current;
      current = next;
      sum += sign * kCoefficients[k] * current;
      sign = -sign;
    }
    window[n] = sum;
  }
  return window;
}

}  // namespace analysis
