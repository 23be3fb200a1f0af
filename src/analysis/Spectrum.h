#pragma once

// One channel's windowed power spectrum over a stretch of frames, and the
// power of tones and bands in it. Power here is sum |X_k|^2 of the
// windowed transform; MeanSquare turns it into the signal's own mean
// square (the window's gain taken out), so a sine of peak A summed over its
// lobe gives A^2 / 2 and white noise over a band its share of the variance.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/Fftw.h"
#include "analysis/StereoView.h"

namespace analysis {

struct Spectrum {
  std::vector<double> power;  // bins 0..length/2
  std::size_t length = 0;     // frames transformed
  double rate = 0.0;
  double windowSquares = 0.0;  // sum of the window's squares
  double windowSum = 0.0;      // and of the window itself

  double binHz() const { return rate / static_cast<double>(length); }
  double MeanSquare(double summedPower) const {
    return 2.0 * summedPower / (static_cast<double>(length) * windowSquares);
  }
};

// Windows and transforms stretches of one length; holds the FFT buffers,
// so one analyser serves every channel in turn.
class SpectrumAnalyser {
 public:
  explicit SpectrumAnalyser(std::size_t length);
  // The spectrum of `channel` over frames [start, start + length) of `view`
  // at `rate` (frames outside it count as silence), into `out`, whose
  // storage is reused.
  void Analyse(const StereoView& view, double rate, std::int64_t start, int channel, Spectrum& out);

 private:
  std::size_t length_;
  std::vector<double> window_;
  double windowSquares_ = 0.0, windowSum_ = 0.0;
  AlignedArray<double> input_;
  AlignedArray<std::complex<double>> output_;
  RealFft fft_;  // planned on input_ and output_
};

// A tone found in a spectrum: the power-weighted centre of its lobe in
// bins (for a window like ours, whose squared transform is even and whose
// autocorrelation ends within the stretch, that centre is the tone's
// frequency exactly, noise aside) and the power summed over the lobe.
struct Tone {
  double bin = 0.0;
  double power = 0.0;
};

// Bin k's magnitude as the peak of a sine on that bin would read, in dBFS
// (0 for a full-scale sine): for a picture of the spectrum.
double BinLevelDbfs(const Spectrum& spectrum, std::size_t k);

// The strongest tone between the two frequencies; nullopt when that range
// holds no bins or no power.
std::optional<Tone> StrongestTone(const Spectrum& spectrum, double fromHz, double toHz);
// The power over the lobe centred on `bin`.
double LobePower(const Spectrum& spectrum, double bin);

}  // namespace analysis
