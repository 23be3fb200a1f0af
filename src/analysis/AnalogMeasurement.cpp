#include "analysis/AnalogMeasurement.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>
#include <limits>
#include <optional>

#include "analysis/BlackmanHarris.h"
#include "analysis/Decibels.h"
#include "analysis/Spectrum.h"
#include "analysis/ToneFigures.h"

namespace analysis {

namespace {

ChannelFigures& FiguresOf(AnalogFigures& figures, int channel) { return channel == 0 ? figures.left : figures.right; }

// Below this no tone is carried: under the quietest a 16-bit channel can
// play (level 1, -90 dBFS), where only the window's leakage and rounding
// lie.
constexpr double kCarriedToneFloorDbfs = -100.0;

struct Measured {
  std::array<ToneFigures, 2> figures;
  std::array<Carries, 2> carries{Carries::Neither, Carries::Neither};
};

double LevelDbfs(const Spectrum& spectrum, const Tone& tone) {
  return 10.0 * std::log10(std::max(2.0 * spectrum.MeanSquare(tone.power), 1e-300) / (kFullScale * kFullScale));
}

// Another channel's tone counts as carried, not as crosstalk, within this
// much of where it is loudest in the capture: a real chain's crosstalk lies
// 40 dB and more below the tone.
constexpr double kCarriedWithinDb = 20.0;

// Both channels' figures of one stream over [start, start + length). With
// `followTones`, each channel is measured at the played tone it really
// carries (a swap, a channel fed the other's tone), else at its own.
Measured MeasureStream(SpectrumAnalyser& analyser, const StreamToMeasure& stream, std::int64_t start,
                       const std::array<PlayedChannel, 2>& playedChannels, std::array<Spectrum, 2>& spectra,
                       bool followTones) {
  const auto sounds = [&](int channel) {
    return playedChannels[channel].waveform != Waveform::Silence && playedChannels[channel].frequencyHz > 0.0;
  };
  const bool tonesCoincide = sounds(0) && sounds(1) && playedChannels[0].frequencyHz == playedChannels[1].frequencyHz;
  // Each played tone as found in each channel: tones[channel][source].
  std::array<std::array<std::optional<Tone>, 2>, 2> tones;
  std::array<std::array<double, 2>, 2> levels{};
  std::array<double, 2> loudestOf{kCarriedToneFloorDbfs, kCarriedToneFloorDbfs};
  for (int c = 0; c < 2; ++c) {
    analyser.Analyse(stream.view, stream.rate, start, c, spectra[c]);
    for (int source = 0; source < 2; ++source) {
      levels[c][source] = -std::numeric_limits<double>::infinity();
      if (!sounds(source) || (source != c && (!followTones || tonesCoincide))) continue;
      tones[c][source] = FindFundamental(spectra[c], playedChannels[source].frequencyHz);
      if (!tones[c][source]) continue;
      levels[c][source] = LevelDbfs(spectra[c], *tones[c][source]);
      loudestOf[source] = std::max(loudestOf[source], levels[c][source]);
    }
  }
  Measured measured;
  std::array<std::optional<Tone>, 2> fundamentals;
  for (int c = 0; c < 2; ++c) {
    const int own = c, other = 1 - c;
    // The played stream carries what it says, however quiet.
    const bool ownHeard = tones[c][own] && (!followTones || levels[c][own] > kCarriedToneFloorDbfs);
    const bool otherHeard = tones[c][other] && levels[c][other] > kCarriedToneFloorDbfs &&
                            levels[c][other] >= loudestOf[other] - kCarriedWithinDb;
    int source = -1;
    if (ownHeard) source = own;
    if (otherHeard && (!ownHeard || levels[c][other] > levels[c][own])) source = other;
    if (source < 0) continue;
    fundamentals[c] = tones[c][source];
    measured.carries[c] = source == 0 ? Carries::Left : Carries::Right;
  }
  // Crosstalk in a channel is the other played tone, against that tone in
  // the channel that carries it.
  for (int c = 0; c < 2; ++c) {
    const int d = 1 - c;
    const bool otherCarried = measured.carries[d] != Carries::Neither && measured.carries[c] != measured.carries[d];
    measured.figures[c] = MeasureTone(spectra[c], fundamentals[c], otherCarried ? fundamentals[d] : std::nullopt);
  }
  return measured;
}

// One channel's windowed projection on a tone over [start, start + length):
// its complex amplitude there, up to the window's constant.
std::complex<double> Projection(const StereoView& view, int channel, std::int64_t start,
                                const std::vector<double>& window, double frequencyHz, double rate) {
  std::complex<double> sum = 0.0;
  const double step = -2.0 * M_PI * frequencyHz / rate;
  for (std::size_t n = 0; n < window.size(); ++n)
    sum += window[n] * view.at(start + static_cast<std::int64_t>(n), channel) * std::polar(1.0, step * double(n));
  return sum;
}

}  // namespace

std::int64_t FftFriendlyLengthAtMost(std::int64_t limit) {
  std::int64_t best = 0;
  for (std::int64_t two = 1; two <= limit; two *= 2)
    for (std::int64_t three = two; three <= limit; three *= 3)
      for (std::int64_t five = three; five <= limit; five *= 5) best = std::max(best, five);
  return best;
}

std::int64_t FftFriendlyLengthAtLeast(std::int64_t least) {
  if (least <= 1) return 1;
  std::int64_t best = 2 * FftFriendlyLengthAtMost(least);  // a power of two times that is one
  for (std::int64_t two = 1; two < best; two *= 2)
    for (std::int64_t three = two; three < best; three *= 3)
      for (std::int64_t five = three; five < best; five *= 5)
        if (five >= least) best = std::min(best, five);
  return best;
}

AnalogFigures MeasureAnalog(const StreamToMeasure& played, const std::array<PlayedChannel, 2>& playedChannels,
                            const StreamToMeasure& captured, const std::optional<AnalysisStretch>& stretch,
                            double latencyMs, const VerifyOptions& options) {
  AnalogFigures figures;
  figures.latencyMs = latencyMs;
  for (int c = 0; c < 2; ++c)
    if (playedChannels[c].waveform != Waveform::Silence && playedChannels[c].frequencyHz > 0.0)
      FiguresOf(figures, c).expectedFrequencyHz = playedChannels[c].frequencyHz;
  if (!stretch) return figures;

  const std::int64_t longest = std::llround(options.analysisSeconds * std::min(played.rate, captured.rate));
  const std::int64_t length = FftFriendlyLengthAtMost(std::min(longest, stretch->frames));
  if (length < kShortestAnalysisFrames) return figures;
  figures.windowFrames = length;
  figures.windowSeconds = static_cast<double>(length) / captured.rate;
  figures.captureWindowStart = stretch->capturedStart;
  figures.playedWindowStart = stretch->playedStart;

  SpectrumAnalyser analyser(static_cast<std::size_t>(length));
  std::array<Spectrum, 2> spectra;
  const Measured capturedFigures =
      MeasureStream(analyser, captured, stretch->capturedStart, playedChannels, spectra, true);
  const Measured playedFigures = MeasureStream(analyser, played, stretch->playedStart, playedChannels, spectra, false);
  std::array<double, 2> expected{figures.left.expectedFrequencyHz, figures.right.expectedFrequencyHz};
  for (int c = 0; c < 2; ++c) {
    ChannelFigures& channel = FiguresOf(figures, c);
    channel.carries = capturedFigures.carries[c];
    channel.captured = capturedFigures.figures[c];
    // The reference is the tone the channel carries; a channel that
    // carries nothing is held to its own.
    const int source = channel.carries == Carries::Neither ? c : static_cast<int>(channel.carries);
    channel.played = playedFigures.figures[source];
    channel.expectedFrequencyHz = expected[source];
    if (std::isnan(channel.expectedFrequencyHz)) channel.expectedFrequencyHz = channel.played.frequencyHz;
  }
  // The chain's response at each carried tone: the captured tone against the
  // played one over the same aligned stretch, so that the loop's delay is
  // taken out and a filter's phase is what remains. A resampled capture
  // has no common time base for it.
  if (played.rate == captured.rate) {
    const std::vector<double> window = BlackmanHarris7(static_cast<std::size_t>(length));
    for (int c = 0; c < 2; ++c) {
      ChannelFigures& channel = FiguresOf(figures, c);
      if (channel.carries == Carries::Neither || !std::isfinite(channel.expectedFrequencyHz)) continue;
      const std::complex<double> got = Projection(captured.view, c, stretch->capturedStart, window,
                                                  channel.expectedFrequencyHz, captured.rate);
      const std::complex<double> sent = Projection(played.view, static_cast<int>(channel.carries),
                                                   stretch->playedStart, window, channel.expectedFrequencyHz,
                                                   played.rate);
      if (std::abs(got) == 0.0 || std::abs(sent) == 0.0) continue;
      const std::complex<double> response = got / sent;
      channel.gainDb = 20.0 * std::log10(std::abs(response));
      channel.phaseDeg = std::arg(response) * 180.0 / M_PI;
    }
  }
  return figures;
}

}  // namespace analysis
