#include "analysis/LinearFit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace analysis {

LinearFit FitLinear(const StereoView& played, int source, const StereoView& captured, int channel, std::int64_t delay,
                    std::int64_t from, std::int64_t frames, double rate) {
  LinearFit fit;
  fit.gainDb = -std::numeric_limits<double>::infinity();
  // One played frame either side of each fitted one, and every captured
  // one inside the capture.
  const std::int64_t first = std::max<std::int64_t>({from, 1, -delay});
  frames -= first - from;
  from = first;
  frames = std::min({frames, played.frames() - 1 - from, captured.frames() - delay - from});
  if (frames < 3) return fit;
  // Means first, then the centred sums, in doubles: the stretch is at most
  // a few seconds of 16-bit samples, far inside a double's exact range.
  double meanP = 0, meanD = 0, meanC = 0;
  for (std::int64_t k = from; k < from + frames; ++k) {
    meanP += played.at(k, source);
    meanD += 0.5 * (played.at(k + 1, source) - played.at(k - 1, source));
    meanC += captured.at(k + delay, channel);
  }
  const double n = static_cast<double>(frames);
  meanP /= n, meanD /= n, meanC /= n;
  double pp = 0, dd = 0, pd = 0, cp = 0, cd = 0, cc = 0, neighbours = 0;
  for (std::int64_t k = from; k < from + frames; ++k) {
    const double p = played.at(k, source) - meanP;
    const double d = 0.5 * (played.at(k + 1, source) - played.at(k - 1, source)) - meanD;
    const double c = captured.at(k + delay, channel) - meanC;
    pp += p * p, dd += d * d, pd += p * d;
    cp += c * p, cd += c * d, cc += c * c;
    neighbours += p * (played.at(k + 1, source) + played.at(k - 1, source) - 2.0 * meanP);
  }
  const double determinant = pp * dd - pd * pd;
  if (pp <= 0.0 || determinant <= 1e-9 * pp * dd) return fit;
  const double a = (cp * dd - cd * pd) / determinant;
  const double b = (cd * pp - cp * pd) / determinant;
  // A tone's neighbours add to 2 cos(w) times the sample itself.
  const double cosine = std::clamp(neighbours / (2.0 * pp), -1.0, 1.0);
  const double w = std::acos(cosine);
  fit.frequencyHz = w * rate / (2.0 * std::numbers::pi);
  // p[n + 1] - p[n - 1] of e^{iwn} is 2i sin(w) e^{iwn}.
  const std::complex<double> response(a, b * std::sin(w));
  fit.gainDb = 20.0 * std::log10(std::abs(response));
  fit.phaseDeg = std::arg(response) * 180.0 / std::numbers::pi;
  fit.offset = meanC - a * meanP - b * meanD;
  const double explained = a * cp + b * cd;
  fit.residualRms = std::sqrt(std::max(0.0, cc - explained) / n);
  return fit;
}

}  // namespace analysis
