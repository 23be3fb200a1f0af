#include "analysis/Sweep.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <optional>

#include "analysis/Alignment.h"
#include "analysis/BlackmanHarris.h"
#include "analysis/Decibels.h"
#include "analysis/ExactSearch.h"
#include "analysis/Spectrum.h"
#include "analysis/StereoView.h"
#include "analysis/ToneFigures.h"

namespace analysis {

namespace {

// The windowed projection of frames [start, start + window.size()) of one
// channel on the tone: its complex amplitude, up to the window's constant.
std::complex<double> Projection(const StereoView& view, int channel, std::int64_t start,
                                const std::vector<double>& window, double frequencyHz, double rate) {
  // A rotating phasor, renormalised now and then, in place of a sine and a
  // cosine per sample.
  const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * frequencyHz / rate);
  std::complex<double> phasor = 1.0, sum = 0.0;
  for (std::size_t n = 0; n < window.size(); ++n) {
    sum += window[n] * static_cast<double>(view.atOrZero(start + static_cast<std::int64_t>(n), channel)) * phasor;
    phasor *= turn;
    if ((n & 1023) == 1023) phasor /= std::abs(phasor);
  }
  return sum;
}

// What the spectra and windows of one measured length need, made once per
// length (the low steps are longer).
struct Analysers {
  struct ForLength {
    explicit ForLength(std::size_t length) : spectrum(length), window(BlackmanHarris7(length)) {}
    SpectrumAnalyser spectrum;
    std::vector<double> window;
  };
  ForLength& For(std::int64_t length) {
    auto& slot = byLength[length];
    if (!slot) slot = std::make_unique<ForLength>(static_cast<std::size_t>(length));
    return *slot;
  }
  std::map<std::int64_t, std::unique_ptr<ForLength>> byLength;
};

void MeasureStep(const SweepStep& step, const StereoView& played, const StereoView& captured, std::int64_t delay,
                 const SweepPlayed& what, double rate, Analysers& analysers, Spectrum& spectrum,
                 SweepStepResult& out) {
  Analysers::ForLength& tools = analysers.For(step.measureFrames);
  const std::int64_t playedStart = step.startFrame + step.measureFrom;
  const std::int64_t capturedStart = playedStart + delay;
  for (int c = 0; c < 2; ++c) out.channels[c].frequencyHz = step.FrequencyOf(c);
  // Each captured channel at its own tone, kept for the crosstalk below.
  std::array<std::complex<double>, 2> own{};
  for (int c = 0; c < 2; ++c) {
    if (!what.sounds[c]) continue;
    SweepChannelStep& figures = out.channels[c];
    const std::int32_t hz = step.FrequencyOf(c);
    const std::complex<double> got = Projection(captured, c, capturedStart, tools.window, hz, rate);
    const std::complex<double> sent = Projection(played, c, playedStart, tools.window, hz, rate);
    own[c] = got;
    if (std::abs(sent) > 0.0 && std::abs(got) > 0.0) {
      const std::complex<double> response = got / sent;
      figures.gainDb = 20.0 * std::log10(std::abs(response));
      // No "-0" for an untouched channel.
      figures.phaseDeg = std::arg(response) * 180.0 / M_PI + 0.0;
      figures.gainDb += 0.0;
    }
    tools.spectrum.Analyse(captured, rate, capturedStart, c, spectrum);
    const std::optional<Tone> fundamental = FindFundamental(spectrum, hz);
    const ToneFigures tone = MeasureTone(spectrum, fundamental, std::nullopt);
    figures.levelDbfs = tone.levelDbfs;
    figures.thdPlusNDb = tone.thdPlusNDb;
    if (fundamental) {
      // The harmonics an analyser reads, not the hundreds of a low step,
      // whose lobes would cover the whole band and count its noise.
      const double highestBin = std::min(kBandHighHz / spectrum.binHz(),
                                         static_cast<double>(spectrum.power.size()) - 2.0 - kToneHalfWidthBins);
      double harmonicPower = 0.0;
      for (int h = 2; h <= kSweepHarmonics && h * fundamental->bin <= highestBin; ++h) {
        harmonicPower += LobePower(spectrum, h * fundamental->bin);
        figures.harmonics = h - 1;
      }
      if (figures.harmonics > 0) figures.thdDb = PowerRatioDb(harmonicPower, fundamental->power);
    }
  }
  if (step.frequencyHz != step.rightFrequencyHz)
    for (int c = 0; c < 2; ++c) {
      const int other = 1 - c;
      if (!what.sounds[other] || std::abs(own[other]) == 0.0) continue;
      const std::complex<double> leaked =
          Projection(captured, c, capturedStart, tools.window, step.FrequencyOf(other), rate);
      out.channels[c].crosstalkDb = 20.0 * std::log10(std::abs(leaked) / std::abs(own[other]));
    }
  // The whole step, sample for sample.
  std::array<std::int64_t, 2> matching{0, 0};
  for (std::int64_t k = step.startFrame; k < step.startFrame + step.frames; ++k) {
    const std::int64_t at = k + delay;
    if (at < 0 || at >= captured.frames() || k >= played.frames()) continue;
    ++out.framesCompared;
    const bool left = played.at(k, 0) == captured.at(at, 0), right = played.at(k, 1) == captured.at(at, 1);
    matching[0] += left;
    matching[1] += right;
    out.framesMatching += left && right;
  }
  for (int c = 0; c < 2; ++c) {
    out.channels[c].samplesMatching = matching[c];
    out.channels[c].exact = out.framesCompared == step.frames && matching[c] == step.frames;
  }
  out.exact = out.framesCompared == step.frames && out.framesMatching == step.frames;
}

// How far from a delay found by correlation the sweep's own delay is
// looked for: the onset's uncertainty and more.
constexpr std::int64_t kDelayRefineFrames = 128;
// Steps this far below the channel's loudest say nothing reliable of the
// delay (a filter's stop band turns its phase).
constexpr double kDelayPassBandDb = 20.0;

// A correlation at the onset places a chain that turns the phase of the
// first step's low tone (a coupling capacitor's high-pass) a few frames
// off, and at the top steps a frame is half a period and more. The delay
// the whole sweep agrees on is where its steps' phases line up: moving the
// captured stretch by d frames turns step k's response by w_k d, so the
// delay taken is the one that maximises the sum over the pass band of
// |H_k| cos(arg H_k + w_k d), the cross-correlation of the sweep's tones
// (its magnitude: an inversion puts every step at -|H_k| there).
std::int64_t SweepDelay(const SweepPlan& plan, const StereoView& played, const StereoView& captured,
                        std::int64_t delay, const SweepPlayed& what, Analysers& analysers) {
  struct Point {
    double radiansPerFrame;
    std::complex<double> response;
  };
  std::vector<Point> points;
  for (int c = 0; c < 2; ++c) {
    if (!what.sounds[c]) continue;
    std::vector<Point> channel;
    double loudest = 0.0;
    for (const SweepStep& step : plan.steps) {
      const std::vector<double>& window = analysers.For(step.measureFrames).window;
      const std::int64_t from = step.startFrame + step.measureFrom;
      const std::int32_t hz = step.FrequencyOf(c);
      const std::complex<double> got = Projection(captured, c, from + delay, window, hz, plan.rate);
      const std::complex<double> sent = Projection(played, c, from, window, hz, plan.rate);
      if (std::abs(sent) == 0.0) continue;
      channel.push_back({2.0 * M_PI * hz / plan.rate, got / sent});
      loudest = std::max(loudest, std::abs(got / sent));
    }
    for (const Point& p : channel)
      if (loudest > 0.0 && 20.0 * std::log10(std::abs(p.response) / loudest) >= -kDelayPassBandDb) points.push_back(p);
  }
  std::int64_t best = 0;
  double bestSum = -INFINITY;
  for (std::int64_t d = -kDelayRefineFrames; d <= kDelayRefineFrames; ++d) {
    double sum = 0.0;
    for (const Point& p : points) sum += std::abs(p.response) * std::cos(std::arg(p.response) + p.radiansPerFrame * double(d));
    // Either sign: an inverted chain lines its phases up at 180 degrees.
    if (std::abs(sum) > bestSum) {
      bestSum = std::abs(sum);
      best = d;
    }
  }
  return delay + best;
}

// A stream that comes back bit for bit (or one channel of it) is found again
// at each step's start
// (the frames either side of the change of frequency, which no other place
// holds), within this of where the step before put it: a dropout on the way
// shifts every step after it, and each is then measured where it is.
constexpr std::int64_t kStepSearchFrames = 48000;
constexpr std::int64_t kStepRunFrames = 64;

std::optional<std::int64_t> StepDelay(const SweepStep& step, const StereoView& played, const StereoView& captured,
                                      std::int64_t expected, bool eitherChannel) {
  const std::int64_t from = step.startFrame - kStepRunFrames / 2;
  if (from < 0 || from + kStepRunFrames > played.frames()) return std::nullopt;
  const std::int64_t first = std::max<std::int64_t>(0, from + expected - kStepSearchFrames);
  const std::int64_t last = std::min(captured.frames(), from + expected + kStepSearchFrames + kStepRunFrames);
  if (last - first < kStepRunFrames) return std::nullopt;
  const StereoView window(captured.frameSamples(first, last - first));
  if (const auto at = FindRun(window, played, from, kStepRunFrames)) return first + *at - from;
  // A filter on one channel: the other alone.
  for (int c = 0; c < 2 && eitherChannel; ++c)
    if (const auto at = FindChannelRun(window, played, c, from, kStepRunFrames)) return first + *at - from;
  return std::nullopt;
}

SweepResponse ResponseOf(const std::vector<SweepStepResult>& steps, int channel) {
  SweepResponse r;
  std::vector<std::pair<double, double>> points;  // log10 Hz, gain dB
  for (const SweepStepResult& s : steps)
    if (std::isfinite(s.channels[channel].gainDb))
      points.emplace_back(std::log10(double(s.channels[channel].frequencyHz)), s.channels[channel].gainDb);
  if (points.empty()) return r;
  // A crosstalk sweep's right channel ends a step back down.
  std::sort(points.begin(), points.end());
  r.measured = true;
  const double at = std::log10(kSweepReferenceHz);
  if (at <= points.front().first) {
    r.referenceGainDb = points.front().second;
  } else if (at >= points.back().first) {
    r.referenceGainDb = points.back().second;
  } else {
    const auto above = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.first >= at; });
    const auto below = above - 1;
    const double t = (at - below->first) / (above->first - below->first);
    r.referenceGainDb = below->second + t * (above->second - below->second);
  }
  double lowest = points.front().second, highest = lowest;
  r.maxDeviationDb = -1.0;
  for (const SweepStepResult& s : steps) {
    const double gain = s.channels[channel].gainDb;
    if (!std::isfinite(gain)) continue;
    lowest = std::min(lowest, gain);
    highest = std::max(highest, gain);
    if (std::abs(gain - r.referenceGainDb) > r.maxDeviationDb) {
      r.maxDeviationDb = std::abs(gain - r.referenceGainDb);
      r.maxDeviationHz = s.channels[channel].frequencyHz;
    }
  }
  r.flatnessDb = highest - lowest;
  return r;
}

}  // namespace

SweepResult AnalyseSweep(const SweepPlan& plan, const SweepPlayed& what, std::span<const std::int16_t> samples) {
  SweepResult result;
  const StereoView played(what.samples), captured(samples);
  result.rate = plan.rate;
  result.playedFrames = played.frames();
  result.capturedFrames = captured.frames();
  if (plan.rate <= 0) return result;
  const Onsets onsets = FindOnsets(played, captured);
  result.alignment = FindAlignment(played, captured, onsets, plan.rate);
  // A resampled loop correlates nowhere: its onset is the delay there is.
  if (result.alignment.method == AlignmentMethod::None) result.alignment = OnsetAlignment(onsets, 1.0, plan.rate);

  Analysers analysers;
  // Frames found bit for bit need no refining.
  if (result.alignment.method == AlignmentMethod::CrossCorrelation ||
      result.alignment.method == AlignmentMethod::Onset) {
    result.alignment.delayFrames =
        SweepDelay(plan, played, captured, result.alignment.delayFrames, what, analysers);
    result.alignment.delayMs = 1000.0 * static_cast<double>(result.alignment.delayFrames) / plan.rate;
  }
  Spectrum spectrum;
  const bool exactRuns = result.alignment.method == AlignmentMethod::ExactMatch ||
                         result.alignment.method == AlignmentMethod::ExactChannel;
  std::int64_t delay = result.alignment.delayFrames;
  for (const SweepStep& step : plan.steps) {
    SweepStepResult& out = result.steps.emplace_back();
    out.frequencyHz = step.frequencyHz;
    out.startFrame = step.startFrame;
    out.frames = step.frames;
    if (result.alignment.method == AlignmentMethod::None) continue;
    if (exactRuns && step.startFrame > 0)
      if (const auto found = StepDelay(step, played, captured, delay,
                                       result.alignment.method == AlignmentMethod::ExactChannel))
        delay = *found;
    out.delayFrames = delay;
    MeasureStep(step, played, captured, delay, what, plan.rate, analysers, spectrum, out);
    result.stepsExact += out.exact;
  }
  for (int c = 0; c < 2; ++c) {
    if (what.sounds[c]) result.response[c] = ResponseOf(result.steps, c);
    result.response[c].played = what.sounds[c];
  }
  result.exact = !result.steps.empty() && result.stepsExact == static_cast<int>(result.steps.size());
  return result;
}

}  // namespace analysis
