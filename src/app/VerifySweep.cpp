/*
 * Takes a sweep from plan to verdict: the plan is laid out, its whole stream made, then played and
 * captured, and the capture analysed against those same bytes. The report goes to standard output
 * before the picture is drawn, and Concluded is handed the checks' outcome last. A stage that
 * fails returns its status at once, so the later ones do not run.
 */
#include "app/VerifySweep.h"

#include <cstdio>
#include <ctime>
#include <span>
#include <vector>

#include "analysis/Sweep.h"
#include "analysis/SweepReport.h"
#include "app/PlayAndCapture.h"
#include "app/StandardOutput.h"
#include "app/SweepSignal.h"
#include "app/Verify.h"
#include "app/VerifyPlot.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"

int VerifySweep(const CommandLine& options, StopSignals& stopSignals, std::string& error) {
  const StreamFormat stream = PlayFormat;
  // Needs options.sweep to be set; VerifyChain calls here only when it is.
  const CommandLine::Sweep asked = *options.sweep;
  std::string why;
  const std::optional<analysis::SweepPlan> plan =
      analysis::PlanSweep({asked.fromHz, asked.toHz, asked.points, options.crosstalk}, stream.rate, why);
  if (!plan) {
    error = "--sweep: " + why;
    return 2;
  }
  // Only a sine with a level above zero counts as sounding: a channel set to Meander at level
  // 20000 is silent in a sweep.
  const SweepChannel left{ReadSetting(Ltyp) == Sine && ReadSetting(LLev) > 0, ReadSetting(LLev)};
  const SweepChannel right{ReadSetting(Rtyp) == Sine && ReadSetting(RLev) > 0, ReadSetting(RLev)};
  // Made before the capture opens; the worker reads it while it plays.
  const std::vector<std::byte> signal = SweepSignal(*plan, stream, left, right);
  Heard heard;
  const std::time_t startedAt = std::time(nullptr);
  if (const int status = PlayAndCapture(options, stopSignals, static_cast<std::uint64_t>(plan->frames), signal,
                                        left.sounds || right.sounds, heard, error);
      status != 0)
    return status;

  // Views the bytes as 16-bit samples, which needs a 16-bit stream: 48000 stereo frames are 192000
  // bytes and so 96000 samples.
  const std::span<const std::int16_t> played(reinterpret_cast<const std::int16_t*>(signal.data()),
                                             signal.size() / sizeof(std::int16_t));
  const analysis::SweepResult result = analysis::AnalyseSweep(*plan, {played, {left.sounds, right.sounds}}, heard.samples);
  analysis::SweepChecks checks;
  // As a single tone's: a monitor carries the samples untouched.
  checks.expectExact = options.expectExact.value_or(!options.capture.has_value());
  checks.responseWithinDb = options.responseWithinDb;
  checks.maxThdPlusNDb = options.maxThdnDb;
  const analysis::CheckReport report = analysis::EvaluateSweep(result, checks);
  const std::string text = options.json ? analysis::FormatSweepJson(*plan, result, report)
                                        : analysis::FormatSweepTable(*plan, result, report);
  PutStandardOutput(text.c_str());
  FlushStandardOutput();
  // A picture that fails decides the status here, even when the checks did not pass.
  if (options.plot)
    if (const int status = PlotSweepRun(options, startedAt, result, error); status != 0) return status;
  return Concluded(options, heard, report.passed, error);
}
