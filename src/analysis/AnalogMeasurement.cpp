#include "analysis/AnalogMeasurement.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/Spectrum.h"
#include "analysis/ToneFigures.h"

namespace analysis {

namespace {

ChannelFigures& FiguresOf(AnalogFigures& figures, int channel) { return channel == 0 ? figures.left : figures.right; }

// Both channels' figures of one stream over [start, start + length).
std::array<ToneFigures, 2> MeasureStream(SpectrumAnalyser& analyser, const StreamToMeasure& stream, std::int64_t start,
                                         const std::array<PlayedChannel, 2>& playedChannels,
                                         std::array<Spectrum, 2>& spectra) {
  std::array<std::optional<Tone>, 2> fundamentals;
  for (int c = 0; c < 2; ++c) {
    analyser.Analyse(stream.view, stream.rate, start, c, spectra[c]);
    if (playedChannels[c].waveform != Waveform::Silence)
      fundamentals[c] = FindFundamental(spectra[c], playedChannels[c].frequencyHz);
  }
  return {MeasureTone(spectra[0], fundamentals[0], fundamentals[1]),
          MeasureTone(spectra[1], fundamentals[1], fundamentals[0])};
}

}  // namespace

std::int64_t FftFriendlyLengthAtMost(std::int64_t limit) {
  std::int64_t best = 0;
  for (std::int64_t two = 1; two <= limit; two *= 2)
    for (std::int64_t three = two; three <= limit; three *= 3)
      for (std::int64_t five = three; five <= limit; five *= 5) best = std::max(best, five);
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
  const auto capturedFigures = MeasureStream(analyser, captured, stretch->capturedStart, playedChannels, spectra);
  const auto playedFigures = MeasureStream(analyser, played, stretch->playedStart, playedChannels, spectra);
  for (int c = 0; c < 2; ++c) {
    ChannelFigures& channel = FiguresOf(figures, c);
    channel.captured = capturedFigures[c];
    channel.played = playedFigures[c];
    if (std::isnan(channel.expectedFrequencyHz)) channel.expectedFrequencyHz = channel.played.frequencyHz;
  }
  return figures;
}

}  // namespace analysis
