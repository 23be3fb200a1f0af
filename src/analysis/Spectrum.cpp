/*
 * Turns a stretch of one channel into windowed bin powers, then finds tones by summing bins around
 * a centre. Analyse stores the length, rate and window sums beside the powers, so the functions
 * that read a Spectrum need no analyser.
 */
#include "analysis/Spectrum.h"

#include <algorithm>
#include <cmath>

#include "analysis/BlackmanHarris.h"

namespace analysis {

// Members are initialised in the order the class declares them, so fft_ must stay below the two
// buffers it takes.
SpectrumAnalyser::SpectrumAnalyser(std::size_t length)
    : length_(length),
      window_(BlackmanHarris7(length)),
      input_(length),
      output_(length / 2 + 1),
      fft_(length, input_, output_, RealFft::Directions::ForwardOnly) {
  for (double w : window_) {
    windowSquares_ += w * w;
    windowSum_ += w;
  }
}

double BinLevelDbfs(const Spectrum& spectrum, std::size_t k) {
  // A sine of peak A centred on a bin gives a magnitude of A * windowSum / 2, which this inverts;
  // a peak of 16384 then reads about -6.02 dBFS. The floor of 1e-300 keeps an empty bin finite.
  const double peak = 2.0 * std::sqrt(spectrum.power[k]) / spectrum.windowSum;
  return 20.0 * std::log10(std::max(peak, 1e-300) / 32768.0);
}

void SpectrumAnalyser::Analyse(const StereoView& view, double rate, std::int64_t start, int channel, Spectrum& out) {
  for (std::size_t n = 0; n < length_; ++n)
    input_[n] = window_[n] * view.atOrZero(start + static_cast<std::int64_t>(n), channel);
  fft_.Forward(input_.data(), output_.data());
  out.power.resize(fft_.bins());
  for (std::size_t k = 0; k < out.power.size(); ++k) out.power[k] = std::norm(output_[k]);
  out.length = length_;
  out.rate = rate;
  out.windowSquares = windowSquares_;
  out.windowSum = windowSum_;
}

namespace {

// The bins of the lobe around `centre`, kept off DC and Nyquist.
struct BinRange {
  std::size_t first, last;  // inclusive
};
BinRange LobeAround(const Spectrum& spectrum, double centre) {
  // Signed arithmetic lets the lower edge go below zero before the clamp lifts it to 1; unsigned,
  // it would wrap to a huge bin.
  const auto top = static_cast<long>(spectrum.power.size()) - 1;
  const long middle = std::lround(centre);
  return {static_cast<std::size_t>(std::clamp(middle - kToneHalfWidthBins, 1L, top)),
          static_cast<std::size_t>(std::clamp(middle + kToneHalfWidthBins, 1L, top))};
}

std::optional<Tone> LobeCentre(const Spectrum& spectrum, double around) {
  const BinRange lobe = LobeAround(spectrum, around);
  double power = 0.0, moment = 0.0;
  for (std::size_t k = lobe.first; k <= lobe.last; ++k) {
    power += spectrum.power[k];
    // The centre is a weighted mean: powers 1 and 3 in bins 10 and 11 give 43 / 4 = 10.75.
    moment += static_cast<double>(k) * spectrum.power[k];
  }
  if (!(power > 0.0)) return std::nullopt;
  return Tone{moment / power, power};
}

}  // namespace

// Sums the same range of bins as LobeCentre, so the result compares directly with a Tone's power.
double LobePower(const Spectrum& spectrum, double bin) {
  const BinRange lobe = LobeAround(spectrum, bin);
  double power = 0.0;
  for (std::size_t k = lobe.first; k <= lobe.last; ++k) power += spectrum.power[k];
  return power;
}

std::optional<Tone> StrongestTone(const Spectrum& spectrum, double fromHz, double toHz) {
  // Not within a lobe of DC (an offset is no tone) or of Nyquist.
  const double lowest = kToneHalfWidthBins + 1.0;
  const double highest = static_cast<double>(spectrum.power.size()) - 2.0 - kToneHalfWidthBins;
  // Rounding inwards keeps the search inside the range: with 10 Hz bins, 995 to 1028 Hz searches
  // bins 100 to 102.
  const double from = std::max(std::ceil(fromHz / spectrum.binHz()), lowest);
  const double to = std::min(std::floor(toHz / spectrum.binHz()), highest);
  // Also ends the search for a spectrum too short to hold a lobe, before a negative bound could
  // become an iterator offset.
  if (!(from <= to)) return std::nullopt;
  const auto begin = spectrum.power.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = spectrum.power.begin() + static_cast<std::ptrdiff_t>(to) + 1;
  const auto peak = std::max_element(begin, end);
  if (!(*peak > 0.0)) return std::nullopt;
  // Centred once on the peak bin, then on the centre found, in case the
  // peak bin was the lobe's second highest.
  const std::optional<Tone> first = LobeCentre(spectrum, static_cast<double>(peak - spectrum.power.begin()));
  // Only the peak search is bound to the range asked for; the refined centre may fall slightly
  // outside it.
  return first ? LobeCentre(spectrum, first->bin) : std::nullopt;
}

}  // namespace analysis
