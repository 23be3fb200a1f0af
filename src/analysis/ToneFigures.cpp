/*
 * Derives a channel's level, distortion, noise floor and crosstalk from its power spectrum.
 * FindFundamental picks the tone, and MeasureTone takes it together with the other channel's, each
 * found in its own spectrum. Sums over the band go through a BandMask, from which the lobes of
 * tones that should not count are cleared first.
 */
#include "analysis/ToneFigures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/BlackmanHarris.h"
#include "analysis/Decibels.h"

namespace analysis {

namespace {

constexpr double kHintSpan = 1.5;

// Bins of the band whose power counts, as a mask over the spectrum.
class BandMask {
 public:
  explicit BandMask(const Spectrum& spectrum) : spectrum_(spectrum), in_(spectrum.power.size(), 0) {
    const auto top = static_cast<double>(spectrum.power.size()) - 2.0;  // Nyquist's own bin left out
    // Rounded inwards so that only bins inside the band count, and never below 1, which leaves out
    // DC. With bins 3 Hz wide the band starts at bin 7 (21 Hz).
    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(kBandLowHz / spectrum.binHz())));
    const auto last = static_cast<std::size_t>(std::min(top, std::floor(kBandHighHz / spectrum.binHz())));
    for (std::size_t k = first; k <= last && k < in_.size(); ++k) in_[k] = 1;
  }
  void RemoveLobe(double bin) {
    const long middle = std::lround(bin);
    // Clearing a bin twice does no harm, so overlapping lobes are taken out once, which
    // subtracting their powers would not ensure. Bins beyond either end are skipped.
    for (long k = middle - kToneHalfWidthBins; k <= middle + kToneHalfWidthBins; ++k)
      if (k >= 0 && k < static_cast<long>(in_.size())) in_[static_cast<std::size_t>(k)] = 0;
  }
  double Power() const {
    double sum = 0.0;
    for (std::size_t k = 0; k < in_.size(); ++k)
      if (in_[k]) sum += spectrum_.power[k];
    return sum;
  }

 private:
  // Held by reference: the spectrum must outlive the mask.
  const Spectrum& spectrum_;
  std::vector<char> in_;
};

// Harmonics 2, 3, ... of the fundamental below the band's top and clear of
// Nyquist, in bins.
std::vector<double> HarmonicBins(const Spectrum& spectrum, const Tone& fundamental) {
  std::vector<double> bins;
  // The harmonic's whole lobe has to fit below Nyquist's bin, not just its centre. At a high
  // enough rate 7000 Hz has one harmonic, 14000 Hz, as 21000 Hz lies above the band.
  const double highest =
      std::min(kBandHighHz / spectrum.binHz(), static_cast<double>(spectrum.power.size()) - 2.0 - kToneHalfWidthBins);
  for (int h = 2; h * fundamental.bin <= highest; ++h) bins.push_back(h * fundamental.bin);
  return bins;
}

// Lobes whose centres are two half widths apart still share a bin; the one added allows for
// rounding fractional centres.
bool LobesOverlap(double a, double b) { return std::abs(a - b) <= 2.0 * kToneHalfWidthBins + 1.0; }

double FullScaleSineMeanSquare() { return kFullScale * kFullScale / 2.0; }

}  // namespace

std::optional<Tone> FindFundamental(const Spectrum& spectrum, double hintHz) {
  // A hint of 1000 Hz searches from about 667 to 1500 Hz.
  if (hintHz > 0.0) return StrongestTone(spectrum, hintHz / kHintSpan, hintHz * kHintSpan);
  return StrongestTone(spectrum, kBandLowHz, spectrum.rate / 2.0);
}

ToneFigures MeasureTone(const Spectrum& spectrum, const std::optional<Tone>& fundamental,
                        const std::optional<Tone>& otherFundamental) {
  ToneFigures figures;
  BandMask noise(spectrum);
  std::vector<double> harmonics;
  // Without a fundamental its figures keep their defaults, and the noise sum keeps those bins.
  if (fundamental) {
    figures.frequencyHz = fundamental->bin * spectrum.binHz();
    // A sine of peak A sums to A^2 / 2 over its lobe.
    figures.levelDbfs = PowerRatioDb(2.0 * spectrum.MeanSquare(fundamental->power), kFullScale * kFullScale);
    harmonics = HarmonicBins(spectrum, *fundamental);
    double harmonicPower = 0.0;
    for (double bin : harmonics) harmonicPower += LobePower(spectrum, bin);
    figures.harmonics = static_cast<int>(harmonics.size());
    // With no harmonic in the band THD stays unmeasured, rather than reading as a perfect zero.
    if (!harmonics.empty()) figures.thdDb = PowerRatioDb(harmonicPower, fundamental->power);
    // A second mask, because THD+N keeps the harmonics that the noise floor drops.
    BandMask allButFundamental(spectrum);
    allButFundamental.RemoveLobe(fundamental->bin);
    figures.thdPlusNDb = PowerRatioDb(allButFundamental.Power(), fundamental->power);
    noise.RemoveLobe(fundamental->bin);
    for (double bin : harmonics) noise.RemoveLobe(bin);
  }
  if (otherFundamental) {
    noise.RemoveLobe(otherFundamental->bin);
    // Where the other tone falls on this channel's fundamental or a harmonic, the two powers
    // cannot be told apart, so crosstalk is left unset: 2000 Hz beside an own tone of 1000 Hz, for
    // example.
    const bool onOwnTone = fundamental && (LobesOverlap(otherFundamental->bin, fundamental->bin) ||
                                           std::any_of(harmonics.begin(), harmonics.end(), [&](double bin) {
                                             return LobesOverlap(otherFundamental->bin, bin);
                                           }));
    if (!onOwnTone)
      figures.crosstalkDb = PowerRatioDb(LobePower(spectrum, otherFundamental->bin), otherFundamental->power);
  }
  // Taken last, once every known tone is out of the mask, and set against a full-scale sine's mean
  // square.
  figures.noiseFloorDbfs = PowerRatioDb(spectrum.MeanSquare(noise.Power()), FullScaleSineMeanSquare());
  return figures;
}

}  // namespace analysis
