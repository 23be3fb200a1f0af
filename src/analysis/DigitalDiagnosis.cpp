#include "analysis/DigitalDiagnosis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/ChannelModel.h"
#include "analysis/LinearFit.h"
#include "analysis/RateRatio.h"
#include "analysis/StreamWalk.h"
#include "analysis/TextFigures.h"

namespace analysis {

namespace {

// Frames the channel model is fitted over, and where: the start, the
// middle and the end of the overlap, the best taken, so that a fault
// inside one stretch does not skew the fit.
constexpr std::int64_t kFitFrames = 16384;
// A ratio off 1 (RateRatio.h) is resampling, or two clocks, unless the
// samples themselves are explained by a few drops or insertions.
constexpr std::size_t kMostExplainedDiscontinuities = 3;
constexpr double kMostUnexplained = 0.01;
// Thresholds for naming a change: a gain of 0.01 dB, an offset of half an
// LSB, a channel 60 dB down; a residual beyond what rounding after a gain
// leaves (at most 0.5 LSB, rms at most 0.35).
constexpr double kLeastGainDb = 0.01;
// An offset smaller than a step of the 16-bit samples is no DC of the
// chain's: a chain that truncates where it should round (a sink converting
// to 16 bits, a volume applied in integers) leaves a mean of -0.5 LSB.
constexpr double kLeastOffsetLsb = 1.0;
constexpr double kLeastTruncationLsb = -0.25;
constexpr double kSilentGain = 1e-3;
constexpr double kRoundingRmsLsb = 0.4;
constexpr double kRoundingPeakLsb = 1.0;
// A channel is a linear change (gain and phase) of its played one when
// that leaves at most half of what the plain gain did and turns the tone
// by a tenth of a degree or more; a channel that is its played one
// inverted has 180 degrees. What it leaves is noise beyond the rounding
// of a linear change, which is more than a sample's: the played samples'
// own rounding, which the chain filters and the fit (two terms, right at
// the tone only) cannot follow, leaves about 1 LSB rms after a low-pass
// at 2 kHz.
constexpr double kLinearRmsLsb = 1.5;
constexpr double kLeastPhaseDeg = 0.1;
constexpr double kInvertedPhaseDeg = 179.5;

Finding Make(FindingKind kind, std::optional<Channel> channel = std::nullopt, double value = kNotMeasured,
             std::string unit = {}) {
  Finding f;
  f.kind = kind;
  f.channel = channel;
  f.value = value;
  f.unit = std::move(unit);
  return f;
}

Finding ResampledFinding(double ratio, double playedRate, double capturedRate) {
  Finding f = Make(FindingKind::Resampled, std::nullopt, ratio, "ratio");
  if (const auto rates = CommonRatesWithRatio(ratio, playedRate, capturedRate)) f.detail = *rates;
  return f;
}

StreamModel BestFit(const DiagnosisInput& in, std::int64_t delay, std::int64_t from, std::int64_t end) {
  const std::int64_t frames = std::min(kFitFrames, end - from);
  StreamModel best;
  double bestCost = std::numeric_limits<double>::infinity();
  for (const std::int64_t start : {from, from + (end - from - frames) / 2, end - frames}) {
    StreamModel model = FitModel(in.played, in.captured, delay, start, frames);
    const double cost = model.channels[0].unexplained + model.channels[1].unexplained;
    if (cost < bestCost) {
      best = model;
      bestCost = cost;
    }
    if (model.exact) break;
  }
  return best;
}

// The linear change that explains the captured channel best over the
// same stretches as BestFit's.
LinearFit BestLinearFit(const DiagnosisInput& in, const ChannelModel& m, int channel, std::int64_t delay,
                        std::int64_t from, std::int64_t end) {
  const std::int64_t frames = std::min(kFitFrames, end - from);
  LinearFit best;
  best.residualRms = std::numeric_limits<double>::infinity();
  for (const std::int64_t start : {from, from + (end - from - frames) / 2, end - frames}) {
    const LinearFit fit = FitLinear(in.played, m.source, in.captured, channel, delay, start, frames, in.playedRate);
    if (std::isfinite(fit.gainDb) && fit.residualRms < best.residualRms) best = fit;
  }
  return best;
}

bool IsIdentity(const StreamModel& model) {
  return model.exact && !model.swapped && model.channels[0].gain == 1.0 && model.channels[1].gain == 1.0 &&
         model.channels[0].offset == 0.0 && model.channels[1].offset == 0.0;
}

bool Silent(const ChannelModel& m) { return !m.sourceConstant && (m.allZero || std::abs(m.gain) < kSilentGain); }

ChannelFit FitOf(const ChannelModel& m, const WalkResult& walk, int channel) {
  ChannelFit fit;
  fit.source = static_cast<Channel>(m.source);
  fit.silent = Silent(m);
  fit.gain = m.gain;
  fit.gainDb = 20.0 * std::log10(std::abs(m.gain));
  fit.dcOffsetLsb = m.offset;
  const auto frames = static_cast<double>(walk.residualFrames);
  fit.residualRmsLsb = walk.residualFrames > 0 ? std::sqrt(walk.residualSquares[channel] / frames) : 0.0;
  fit.residualPeakLsb = walk.residualPeak[channel];
  return fit;
}

// Takes the linear change in place of the plain gain where it explains
// the channel and the plain gain does not.
void TakeLinearChange(ChannelFit& fit, const ChannelModel& m, const LinearFit& linear) {
  if (fit.silent || m.sourceConstant || m.integer()) return;
  if (fit.residualRmsLsb <= kRoundingRmsLsb && fit.residualPeakLsb <= kRoundingPeakLsb) return;
  if (!std::isfinite(linear.gainDb) || linear.residualRms > 0.5 * fit.residualRmsLsb ||
      std::abs(linear.phaseDeg) < kLeastPhaseDeg)
    return;
  fit.frequencyHz = linear.frequencyHz;
  fit.phaseDeg = linear.phaseDeg;
  fit.linearResidualRmsLsb = linear.residualRms;
  fit.gainDb = linear.gainDb;
  fit.gain = std::pow(10.0, linear.gainDb / 20.0);
  fit.dcOffsetLsb = linear.offset;
}

void AddChannelFindings(const StreamModel& model, const std::array<ChannelFit, 2>& fits,
                        std::vector<Finding>& findings) {
  if (model.swapped) findings.push_back(Make(FindingKind::Swapped));
  const auto each = [&](auto&& add) {
    for (int c = 0; c < 2; ++c) add(static_cast<Channel>(c), fits[c], model.channels[c]);
  };
  each([&](Channel ch, const ChannelFit& fit, const ChannelModel&) {
    if (fit.silent) findings.push_back(Make(FindingKind::Silent, ch));
  });
  const auto inverted = [](const ChannelFit& fit) {
    return fit.linear() ? std::abs(fit.phaseDeg) >= kInvertedPhaseDeg : fit.gain < 0.0;
  };
  each([&](Channel ch, const ChannelFit& fit, const ChannelModel&) {
    if (!fit.silent && inverted(fit)) findings.push_back(Make(FindingKind::Inverted, ch));
  });
  each([&](Channel ch, const ChannelFit& fit, const ChannelModel& m) {
    if (!fit.silent && !m.sourceConstant && std::abs(fit.gainDb) >= kLeastGainDb)
      findings.push_back(Make(FindingKind::Gain, ch, fit.gainDb, "dB"));
  });
  each([&](Channel ch, const ChannelFit& fit, const ChannelModel&) {
    if (fit.linear() && !inverted(fit)) {
      Finding f = Make(FindingKind::Phase, ch, fit.phaseDeg, "deg");
      f.detail = Fixed(fit.frequencyHz, 1) + " Hz";
      findings.push_back(f);
    }
  });
  each([&](Channel ch, const ChannelFit& fit, const ChannelModel&) {
    if (std::abs(fit.dcOffsetLsb) >= kLeastOffsetLsb)
      findings.push_back(Make(FindingKind::DcOffset, ch, fit.dcOffsetLsb, "LSB"));
  });
  // Said once for the chain, with the channels' mean.
  double truncation = 0.0;
  int truncated = 0;
  each([&](Channel, const ChannelFit& fit, const ChannelModel&) {
    if (fit.dcOffsetLsb <= kLeastTruncationLsb && fit.dcOffsetLsb > -kLeastOffsetLsb) {
      truncation += fit.dcOffsetLsb;
      ++truncated;
    }
  });
  if (truncated > 0) findings.push_back(Make(FindingKind::Truncated, std::nullopt, truncation / truncated, "LSB"));
  each([&](Channel ch, const ChannelFit& fit, const ChannelModel&) {
    if (fit.linear()) {
      if (fit.linearResidualRmsLsb > kLinearRmsLsb)
        findings.push_back(Make(FindingKind::Noise, ch, fit.linearResidualRmsLsb, "LSB"));
    } else if (fit.residualRmsLsb > kRoundingRmsLsb || fit.residualPeakLsb > kRoundingPeakLsb) {
      findings.push_back(Make(FindingKind::Noise, ch, fit.residualRmsLsb, "LSB"));
    }
  });
}

void AddWalkFindings(const WalkResult& walk, std::vector<Finding>& findings) {
  for (const Discontinuity& d : walk.discontinuities) {
    const FindingKind kind = d.shift < 0   ? FindingKind::Dropped
                             : d.shift > 0 ? FindingKind::Inserted
                                           : FindingKind::Damaged;
    Finding f = Make(kind);
    f.playedFrame = d.playedFrame;
    f.frames = d.frames;
    f.detail = d.inserted;
    findings.push_back(f);
  }
  if (walk.divergedAt) {
    Finding f = Make(FindingKind::Diverged);
    f.playedFrame = *walk.divergedAt;
    findings.push_back(f);
  }
}

}  // namespace

DigitalVerdict Diagnose(const DiagnosisInput& in, const VerifyOptions& options) {
  DigitalVerdict verdict;
  verdict.playedFrames = in.played.frames();
  verdict.rateRatio = in.rateRatio;
  if (in.playedRate != in.capturedRate || in.alignment.method == AlignmentMethod::Onset) {
    // Samples at different rates cannot be compared one for one.
    const double nominal = static_cast<double>(in.capturedRate) / in.playedRate;
    const double ratio = std::isnan(in.rateRatio) ? nominal : in.rateRatio;
    verdict.findings.push_back(ResampledFinding(ratio, in.playedRate, in.capturedRate));
    return verdict;
  }
  const std::int64_t delay = in.alignment.delayFrames;
  std::int64_t from = std::max<std::int64_t>(0, -delay);
  const std::int64_t end = std::min(in.played.frames(), in.captured.frames() - delay);
  // A chain that lost the run's first frames (a sink waking up) holds
  // silence where they belong: its capture starts where sound does, late
  // if played frames sounded before that.
  if (in.alignment.method == AlignmentMethod::ExactMatch) {
    std::int64_t sounding = from;
    while (sounding < end && in.captured.at(sounding + delay, 0) == 0 && in.captured.at(sounding + delay, 1) == 0)
      ++sounding;
    bool lost = false;
    for (std::int64_t k = from; k < sounding && !lost; ++k) lost = in.played.at(k, 0) != 0 || in.played.at(k, 1) != 0;
    if (lost && sounding < end) from = sounding;
  }
  if (in.alignment.method == AlignmentMethod::None || end <= from) {
    verdict.findings.push_back(Make(FindingKind::NoSignal));
    return verdict;
  }

  // A bit-exact run found the alignment: the streams are the same there.
  const bool anchoredExactly = in.alignment.method == AlignmentMethod::ExactMatch;
  const StreamModel model = anchoredExactly ? IdentityModel() : BestFit(in, delay, from, end);
  WalkLimits limits;
  limits.maxShiftFrames = std::llround(options.maxShiftSeconds * in.playedRate);
  limits.maxDiscontinuities = options.maxDiscontinuities;
  limits.agreementRms = std::max({1.0, 3.0 * model.channels[0].residualRms, 3.0 * model.channels[1].residualRms});
  const WalkResult walk = WalkStreams(in.played, in.captured, model, delay, from, limits);

  // A silent channel explains nothing and needs to: it is a finding of its own.
  const auto unexplained = [&](int c) { return Silent(model.channels[c]) ? 0.0 : model.channels[c].unexplained; };
  const bool explained = !walk.divergedAt && walk.discontinuities.size() <= kMostExplainedDiscontinuities &&
                         std::max(unexplained(0), unexplained(1)) < kMostUnexplained;
  if (!anchoredExactly && IsResampledRatio(in.rateRatio) && !explained) {
    verdict.findings.push_back(ResampledFinding(in.rateRatio, in.playedRate, in.capturedRate));
    return verdict;
  }

  verdict.framesCompared = walk.framesCompared;
  verdict.framesMatching = walk.framesMatching;
  const bool wholeRun = from == 0 && walk.endFrame == in.played.frames();
  const bool unbroken = walk.discontinuities.empty() && !walk.divergedAt;
  verdict.exact = IsIdentity(model) && unbroken && wholeRun;
  if (!verdict.exact) {
    std::array<ChannelFit, 2> fits{FitOf(model.channels[0], walk, 0), FitOf(model.channels[1], walk, 1)};
    for (int c = 0; c < 2; ++c)
      TakeLinearChange(fits[c], model.channels[c], BestLinearFit(in, model.channels[c], c, delay, from, end));
    verdict.left = fits[0];
    verdict.right = fits[1];
    verdict.exactOtherwise = model.exact && !walk.divergedAt;
    AddChannelFindings(model, fits, verdict.findings);
    AddWalkFindings(walk, verdict.findings);
  }
  if (from > 0) {
    Finding f = Make(FindingKind::StartsLate);
    f.frames = from;
    verdict.findings.push_back(f);
  }
  if (walk.endFrame < in.played.frames() && !walk.divergedAt) {
    Finding f = Make(FindingKind::EndsEarly);
    f.playedFrame = walk.endFrame;
    verdict.findings.push_back(f);
  }
  return verdict;
}

}  // namespace analysis
