#include "analysis/CrossCorrelation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <vector>

#include "analysis/Fftw.h"

namespace analysis {

namespace {

constexpr std::int64_t kTemplateFrames = 16384;  // 0.37 s at 44100 Hz
constexpr std::int64_t kSilenceGuardFrames = 2048;
constexpr std::int64_t kShortestTemplate = 256;
constexpr double kLeastExplained = 0.25;  // a normalised correlation of 0.5
// With the phase free, the start found is where sound starts, which a
// filter on one channel blurs by its own delay; of the lags this close to
// it, the one where a channel matches best with its phase bound is taken,
// so that a channel that came through untouched keeps a phase of zero. At
// most this far, and always less than a quarter period of the highest
// tone played, so that neither the tone inverted (half a period, which a
// sign-free match takes as well) nor another period is in reach.
constexpr std::int64_t kPhaseRefineFrames = 6;

// The frequency of a channel's tone over frames [from, from + frames) of
// `played`, in radians a frame: a tone's neighbours add to 2 cos(w) times
// the sample itself (for a meander, the mean over its harmonics, above
// its fundamental). 0 for silence.
double RadiansPerFrame(const StereoView& played, int channel, std::int64_t from, std::int64_t frames) {
  double own = 0.0, neighbours = 0.0;
  for (std::int64_t k = from + 1; k + 1 < from + frames; ++k) {
    const double p = played.at(k, channel);
    own += p * p;
    neighbours += p * (played.at(k - 1, channel) + played.at(k + 1, channel));
  }
  return own > 0.0 ? std::acos(std::clamp(neighbours / (2.0 * own), -1.0, 1.0)) : 0.0;
}

// Sums of squares of one captured channel, so the energy of any stretch is
// a difference of two.
class EnergyPrefix {
 public:
  EnergyPrefix(const StereoView& view, int channel, std::int64_t first, std::int64_t count)
      : first_(first), sums_(static_cast<std::size_t>(count) + 1, 0.0) {
    for (std::int64_t i = 0; i < count; ++i) {
      const double x = view.atOrZero(first + i, channel);
      sums_[static_cast<std::size_t>(i) + 1] = sums_[static_cast<std::size_t>(i)] + x * x;
    }
  }
  double Energy(std::int64_t from, std::int64_t to) const {  // frames [from, to)
    return sums_[static_cast<std::size_t>(to - first_)] - sums_[static_cast<std::size_t>(from - first_)];
  }

 private:
  std::int64_t first_;
  std::vector<double> sums_;
};

}  // namespace

std::optional<CorrelationPeak> CorrelateStart(const StereoView& played, std::int64_t playedOnset,
                                              const StereoView& captured, std::int64_t captureOnset,
                                              std::int64_t searchFrames, Phase phase) {
  const std::int64_t templateFrames = std::min(kTemplateFrames, played.frames() - playedOnset);
  if (templateFrames < kShortestTemplate) return std::nullopt;
  // Lag l in [0, 2 * searchFrames] puts the template's first frame at
  // capture frame segmentStart + l.
  const std::int64_t segmentStart = captureOnset - searchFrames;
  const std::int64_t segmentFrames = 2 * searchFrames + templateFrames;
  const std::size_t length = std::bit_ceil(static_cast<std::size_t>(segmentFrames));
  AlignedArray<double> real(length);
  AlignedArray<std::complex<double>> product(length / 2 + 1);
  const RealFft fft(length, real, product, RealFft::Directions::ForwardAndInverse);

  std::array<AlignedArray<std::complex<double>>, 2> capturedSpectra{AlignedArray<std::complex<double>>(fft.bins()),
                                                                    AlignedArray<std::complex<double>>(fft.bins())};
  std::array<AlignedArray<std::complex<double>>, 2> playedSpectra{AlignedArray<std::complex<double>>(fft.bins()),
                                                                  AlignedArray<std::complex<double>>(fft.bins())};
  // Where the phase is free, each played template's quadrature too: its
  // central difference, which turns every component a quarter period and
  // stays inside the template (a Hilbert transform would ring past its
  // ends, into the silence that decides).
  std::array<AlignedArray<std::complex<double>>, 2> quadratureSpectra{
      AlignedArray<std::complex<double>>(phase == Phase::Free ? fft.bins() : 0),
      AlignedArray<std::complex<double>>(phase == Phase::Free ? fft.bins() : 0)};
  std::array<double, 2> quadratureEnergy{}, crossEnergy{};
  std::array<double, 2> playedEnergy{};
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < length; ++i)
      real[i] = static_cast<std::int64_t>(i) < segmentFrames
                    ? captured.atOrZero(segmentStart + static_cast<std::int64_t>(i), c)
                    : 0.0;
    fft.Forward(real.data(), capturedSpectra[c].data());
    for (std::size_t i = 0; i < length; ++i) {
      real[i] = static_cast<std::int64_t>(i) < templateFrames ? played.at(playedOnset + static_cast<std::int64_t>(i), c)
                                                              : 0.0;
      playedEnergy[c] += real[i] * real[i];
    }
    fft.Forward(real.data(), playedSpectra[c].data());
    if (phase == Phase::Free) {
      const auto sample = [&](std::int64_t i) {
        return i >= 0 && i < templateFrames ? static_cast<double>(played.at(playedOnset + i, c)) : 0.0;
      };
      for (std::size_t i = 0; i < length; ++i) {
        const auto at = static_cast<std::int64_t>(i);
        real[i] = at < templateFrames ? 0.5 * (sample(at + 1) - sample(at - 1)) : 0.0;
        quadratureEnergy[c] += real[i] * real[i];
        crossEnergy[c] += real[i] * sample(at);
      }
      fft.Forward(real.data(), quadratureSpectra[c].data());
    }
  }
  // The correlation of captured channel c with a played spectrum, per lag, in `real`.
  const auto correlate = [&](int c, const AlignedArray<std::complex<double>>& spectrum) {
    for (std::size_t k = 0; k < fft.bins(); ++k) product[k] = capturedSpectra[c][k] * std::conj(spectrum[k]);
    fft.Inverse(product.data(), real.data());
  };
  std::vector<double> inPhase(static_cast<std::size_t>(2 * searchFrames + 1));

  // Per lag, each captured channel's energy that its best played channel
  // explains (by least squares, sign free) against the captured energy of
  // the stretch with its silence guard: a loud channel weighs more than a
  // faint one carrying only crosstalk.
  const std::int64_t lags = 2 * searchFrames + 1;
  std::vector<double> explained(static_cast<std::size_t>(lags), 0.0), energy(static_cast<std::size_t>(lags), 0.0);
  std::vector<double> best(static_cast<std::size_t>(lags));
  // Per captured channel and lag, the share of its energy its best played
  // channel explains with the phase bound.
  std::array<std::vector<double>, 2> boundShare{std::vector<double>(static_cast<std::size_t>(lags), 0.0),
                                                std::vector<double>(static_cast<std::size_t>(lags), 0.0)};
  for (int c = 0; c < 2; ++c) {
    const EnergyPrefix prefix(captured, c, segmentStart - kSilenceGuardFrames, segmentFrames + kSilenceGuardFrames);
    std::fill(best.begin(), best.end(), 0.0);
    for (int p = 0; p < 2; ++p) {
      if (playedEnergy[p] == 0.0) continue;
      correlate(c, playedSpectra[p]);
      for (std::size_t l = 0; l < best.size(); ++l) {
        inPhase[l] = real[l] / static_cast<double>(length);
        boundShare[c][l] = std::max(boundShare[c][l], inPhase[l] * inPhase[l] / playedEnergy[p]);
      }
      // The energy a least-squares fit explains: with the template alone,
      // or with the template and its quadrature (a two-by-two system whose
      // matrix is the same at every lag).
      const double determinant = playedEnergy[p] * quadratureEnergy[p] - crossEnergy[p] * crossEnergy[p];
      if (phase == Phase::Free && determinant > 0.0) {
        correlate(c, quadratureSpectra[p]);
        for (std::size_t l = 0; l < best.size(); ++l) {
          const double a = inPhase[l], b = real[l] / static_cast<double>(length);
          const double explainedHere =
              (a * a * quadratureEnergy[p] - 2.0 * a * b * crossEnergy[p] + b * b * playedEnergy[p]) / determinant;
          best[l] = std::max(best[l], explainedHere);
        }
      } else {
        for (std::size_t l = 0; l < best.size(); ++l)
          best[l] = std::max(best[l], inPhase[l] * inPhase[l] / playedEnergy[p]);
      }
    }
    for (std::int64_t l = 0; l < lags; ++l) {
      const std::int64_t at = segmentStart + l;
      const auto i = static_cast<std::size_t>(l);
      const double channelEnergy = prefix.Energy(at - kSilenceGuardFrames, at + templateFrames);
      explained[i] += best[i];
      energy[i] += channelEnergy;
      boundShare[c][i] = channelEnergy > 0.0 ? boundShare[c][i] / channelEnergy : 0.0;
    }
  }
  std::int64_t bestLag = -1;
  double bestScore = 0.0;
  for (std::int64_t l = 0; l < lags; ++l) {
    const auto i = static_cast<std::size_t>(l);
    const double score = energy[i] > 0.0 ? explained[i] / energy[i] : 0.0;
    if (score > bestScore) {
      bestScore = score;
      bestLag = l;
    }
  }
  if (bestLag < 0 || bestScore < kLeastExplained) return std::nullopt;
  if (phase == Phase::Free) {
    // Strictly less than a quarter of the shortest period played.
    double highest = 0.0;
    for (int c = 0; c < 2; ++c) highest = std::max(highest, RadiansPerFrame(played, c, playedOnset, templateFrames));
    const std::int64_t reach =
        highest > 0.0 ? std::min<std::int64_t>(kPhaseRefineFrames,
                                               static_cast<std::int64_t>(std::ceil(M_PI / 2.0 / highest)) - 1)
                      : 0;
    const std::int64_t around = bestLag;
    double bestShare = -1.0;
    for (std::int64_t l = std::max<std::int64_t>(0, around - reach); l <= std::min(lags - 1, around + reach); ++l) {
      const auto i = static_cast<std::size_t>(l);
      const double share = std::max(boundShare[0][i], boundShare[1][i]);
      if (share > bestShare) {
        bestShare = share;
        bestLag = l;
      }
    }
    const auto i = static_cast<std::size_t>(bestLag);
    bestScore = energy[i] > 0.0 ? explained[i] / energy[i] : 0.0;
  }
  return CorrelationPeak{segmentStart + bestLag - playedOnset, bestScore};
}

}  // namespace analysis
