#include "analysis/ChannelModel.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

// How close to a whole gain or offset counts as one: a fit on integer data
// that is exactly linear lands within rounding of it.
constexpr double kWholeTolerance = 1e-6;
// Swapped only when it explains clearly more than the straight mapping.
constexpr double kSwapMargin = 0.1;

bool NearWhole(double x) { return std::abs(x - std::round(x)) < kWholeTolerance; }

// Exact sums over the stretch: each product is below 2^30, so over 2^16
// frames n times a sum of squares stays below 2^63.
struct Sums {
  std::int64_t n = 0;
  std::array<std::int64_t, 2> p{}, pp{}, c{}, cc{};
  std::array<std::array<std::int64_t, 2>, 2> cp{};  // [captured][played]
  std::int64_t leftTimesRight = 0;                  // played
};

Sums Accumulate(const StereoView& played, const StereoView& captured, std::int64_t delay, std::int64_t from,
                std::int64_t frames) {
  Sums s;
  s.n = frames;
  for (std::int64_t k = from; k < from + frames; ++k) {
    const std::int64_t p[2] = {played.at(k, 0), played.at(k, 1)};
    const std::int64_t c[2] = {captured.at(k + delay, 0), captured.at(k + delay, 1)};
    for (int i = 0; i < 2; ++i) {
      s.p[i] += p[i];
      s.pp[i] += p[i] * p[i];
      s.c[i] += c[i];
      s.cc[i] += c[i] * c[i];
      for (int j = 0; j < 2; ++j) s.cp[i][j] += c[i] * p[j];
    }
    s.leftTimesRight += p[0] * p[1];
  }
  return s;
}

ChannelModel Fit(const Sums& s, int captured, int source) {
  ChannelModel m;
  m.source = source;
  const double n = static_cast<double>(s.n);
  // n^2 times the variances and the covariance, formed exactly in integers.
  const double playedVariance = static_cast<double>(s.n * s.pp[source] - s.p[source] * s.p[source]);
  const double capturedVariance = static_cast<double>(s.n * s.cc[captured] - s.c[captured] * s.c[captured]);
  const double covariance = static_cast<double>(s.n * s.cp[captured][source] - s.p[source] * s.c[captured]);
  m.allZero = s.cc[captured] == 0;
  m.sourceConstant = playedVariance == 0.0;
  m.gain = m.sourceConstant ? 0.0 : covariance / playedVariance;
  m.offset = (static_cast<double>(s.c[captured]) - m.gain * static_cast<double>(s.p[source])) / n;
  const double residual =
      m.sourceConstant ? capturedVariance : std::max(0.0, capturedVariance - covariance * covariance / playedVariance);
  m.residualRms = std::sqrt(residual) / n;
  m.unexplained = capturedVariance > 0.0 ? residual / capturedVariance : (m.sourceConstant ? 0.0 : 1.0);
  return m;
}

// Snaps a fit that is linear to within rounding onto its whole values, so
// that the sample-for-sample comparison can use them.
void SnapWhole(ChannelModel& m) {
  if (NearWhole(m.gain) && std::abs(std::round(m.gain)) <= 1.0 && NearWhole(m.offset)) {
    m.gain = std::round(m.gain);
    m.offset = std::round(m.offset);
  }
}

bool ExactOver(const StreamModel& model, const StereoView& played, const StereoView& captured, std::int64_t delay,
               std::int64_t from, std::int64_t frames) {
  for (const ChannelModel& m : model.channels)
    if (!m.integer()) return false;
  for (std::int64_t k = from; k < from + frames; ++k)
    for (int c = 0; c < 2; ++c) {
      const ChannelModel& m = model.channels[c];
      if (captured.at(k + delay, c) != m.PredictSample(played.at(k, m.source))) return false;
    }
  return true;
}

}  // namespace

bool ChannelModel::integer() const {
  return (gain == -1.0 || gain == 0.0 || gain == 1.0) && offset == std::round(offset);
}

std::int16_t ChannelModel::PredictSample(std::int16_t played) const {
  const double value = std::clamp(gain * played + offset, -32768.0, 32767.0);
  return static_cast<std::int16_t>(value);
}

StreamModel IdentityModel() {
  StreamModel model;
  model.channels[0].source = 0;
  model.channels[1].source = 1;
  model.exact = true;
  return model;
}

StreamModel FitModel(const StereoView& played, const StereoView& captured, std::int64_t delay, std::int64_t from,
                     std::int64_t frames) {
  frames = std::min(frames, kLongestFit);
  const Sums s = Accumulate(played, captured, delay, from, frames);
  StreamModel model;
  // Identical played channels cannot tell a swap from none.
  model.playedChannelsEqual = s.pp[0] + s.pp[1] - 2 * s.leftTimesRight == 0;
  const std::array<ChannelModel, 2> straight{Fit(s, 0, 0), Fit(s, 1, 1)};
  const std::array<ChannelModel, 2> crossed{Fit(s, 0, 1), Fit(s, 1, 0)};
  const double straightCost = straight[0].unexplained + straight[1].unexplained;
  const double crossedCost = crossed[0].unexplained + crossed[1].unexplained;
  model.swapped = !model.playedChannelsEqual && crossedCost < straightCost - kSwapMargin;
  model.channels = model.swapped ? crossed : straight;
  for (ChannelModel& m : model.channels) SnapWhole(m);
  model.exact = ExactOver(model, played, captured, delay, from, frames);
  return model;
}

}  // namespace analysis
