/*
 * Checks a captured stream against the played one by aligning the two, measuring their tones and
 * diagnosing what changed. Each step feeds the next: the onsets help find the alignment, the
 * alignment and rates place the stretch to measure, and the measured fundamentals give the rate
 * ratio that Diagnose needs. The findings may then move the stretch, in which case the analog
 * figures are measured a second time.
 */
#include "analysis/Verify.h"

#include <array>
#include <optional>

#include "analysis/Alignment.h"
#include "analysis/AnalogMeasurement.h"
#include "analysis/AnalysisStretch.h"
#include "analysis/DigitalDiagnosis.h"
#include "analysis/RateRatio.h"
#include "analysis/StereoView.h"

namespace analysis {

VerifyResult Verify(const Played& played, const Captured& captured, const VerifyOptions& options) {
  VerifyResult result;
  const StereoView playedView(played.samples), capturedView(captured.samples);
  result.playedRate = played.rate;
  result.capturedRate = captured.rate;
  result.playedFrames = playedView.frames();
  result.capturedFrames = capturedView.frames();
  // Rates and frame counts are already filled in; the remaining fields keep their defaults, so the
  // alignment method stays None.
  if (played.rate <= 0 || captured.rate <= 0) return result;

  const Onsets onsets = FindOnsets(playedView, capturedView);
  // Frames at different rates have no one-to-one alignment to find.
  if (played.rate == captured.rate) result.alignment = FindAlignment(playedView, capturedView, onsets, captured.rate);

  const StreamToMeasure playedStream{playedView, static_cast<double>(played.rate)};
  const StreamToMeasure capturedStream{capturedView, static_cast<double>(captured.rate)};
  const std::array<PlayedChannel, 2> playedChannels{played.left, played.right};
  // Captures result by reference, so each call passes the delay as it stands then. The second call
  // thus gets the onset delay if that replaced the first one.
  const auto measure = [&](const std::optional<AnalysisStretch>& stretch) {
    return MeasureAnalog(playedStream, playedChannels, capturedStream, stretch, result.alignment.delayMs, options);
  };
  result.analog =
      measure(FirstStretch(playedView, played.rate, capturedView, captured.rate, result.alignment, onsets, options));

  const double rateRatio = MeasuredRateRatio(result.analog, played.rate, captured.rate);
  // A resampled capture correlates nowhere; where sound starts is all the
  // latency there is to say.
  if (result.alignment.method == AlignmentMethod::None &&
      (played.rate != captured.rate || IsResampledRatio(rateRatio))) {
    // The first measurement was given the delay from before this replacement, so its latency has
    // to be set again.
    result.alignment = OnsetAlignment(onsets, rateRatio, captured.rate);
    result.analog.latencyMs = result.alignment.delayMs;
  }

  DiagnosisInput diagnosis;
  diagnosis.played = playedView;
  diagnosis.captured = capturedView;
  diagnosis.playedRate = played.rate;
  diagnosis.capturedRate = captured.rate;
  diagnosis.alignment = result.alignment;
  diagnosis.rateRatio = rateRatio;
  result.digital = Diagnose(diagnosis, options);

  // Measured again away from the frames found dropped or inserted, if the
  // first stretch held any.
  const AnalysisStretch analysed{result.analog.playedWindowStart, result.analog.captureWindowStart,
                                 result.analog.windowFrames};
  if (const auto clean = CleanStretch(result.digital, result.alignment, analysed, result.playedFrames,
                                      result.capturedFrames, kShortestAnalysisFrames)) {
    result.analog = measure(clean);
    // The ratio follows the new figures, while the findings stay those of the one Diagnose call.
    result.digital.rateRatio = MeasuredRateRatio(result.analog, played.rate, captured.rate);
  }
  return result;
}

}  // namespace analysis
