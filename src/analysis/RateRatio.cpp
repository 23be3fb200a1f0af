/*
 * Derives the ratio of captured to played frame rate from matching tones, tests it against 1 and
 * names it as a pair of common sample rates. The functions share no state: the ratio passes
 * between them as a plain double, NaN when nothing could be paired.
 */
#include "analysis/RateRatio.h"

#include <cmath>
#include <limits>

namespace analysis {

namespace {

constexpr double kCommonRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr double kRatioTolerance = 1e-4;

}  // namespace

double MeasuredRateRatio(const AnalogFigures& figures, double playedRate, double capturedRate) {
  const ToneFigures* captured[2] = {&figures.left.captured, &figures.right.captured};
  const ToneFigures* played[2] = {&figures.left.played, &figures.right.played};
  double ratio = kNotMeasured, loudest = -std::numeric_limits<double>::infinity();
  for (const ToneFigures* c : captured) {
    // The negated comparison also rejects a NaN level, and on equal levels the left channel's pair
    // stands.
    if (!std::isfinite(c->frequencyHz) || !(c->levelDbfs > loudest)) continue;
    double nearest = kNotMeasured;
    for (const ToneFigures* p : played) {
      if (!std::isfinite(p->frequencyHz)) continue;
      // Each frequency becomes cycles per frame: 1000 Hz played at 44100 and read as 1000 Hz at
      // 48000 gives 48000/44100, about 1.0884.
      const double candidate = (p->frequencyHz / playedRate) / (c->frequencyHz / capturedRate);
      // Logarithms make 2 and 1/2 equally far from 1.
      if (std::isnan(nearest) || std::abs(std::log(candidate)) < std::abs(std::log(nearest))) nearest = candidate;
    }
    if (!std::isnan(nearest)) {
      ratio = nearest;
      loudest = c->levelDbfs;
    }
  }
  return ratio;
}

// A NaN ratio compares false, so an unmeasured one does not count as resampled.
bool IsResampledRatio(double ratio) { return std::abs(ratio - 1.0) > kResampledTolerance; }

std::optional<std::string> CommonRatesWithRatio(double ratio, double playedRate, double capturedRate) {
  const auto fits = [&](double to, double from) {
    return to != from && std::abs(to / from / ratio - 1.0) < kRatioTolerance;
  };
  const auto name = [](double to, double from) {
    return std::to_string(std::lround(to)) + "/" + std::to_string(std::lround(from));
  };
  for (double to : kCommonRates)
    if (fits(to, playedRate)) return name(to, playedRate);
  for (double from : kCommonRates)
    if (fits(capturedRate, from)) return name(capturedRate, from);
  // With neither given rate fitting, the lowest fitting pair wins: a ratio of 2 gives
  // "16000/8000".
  for (double from : kCommonRates)
    for (double to : kCommonRates)
      if (fits(to, from)) return name(to, from);
  return std::nullopt;
}

}  // namespace analysis
