/*
 * Turns the measured figures and digital verdict of a run into pass/fail outcomes, one for each
 * check that is set, and joins them into one result. The tone checks share one loop over both
 * channels, which takes from its caller how to read the figure and how to hold it against the
 * limit. The bit-exact check copies the verdict's flag and only words its detail here.
 */
#include "analysis/Checks.h"

#include <cmath>
#include <functional>

#include "analysis/TextFigures.h"

namespace analysis {

namespace {

const ChannelFigures& FiguresOf(const VerifyResult& r, int channel) {
  return channel == 0 ? r.analog.left : r.analog.right;
}

// A channel is checked when a fundamental was found in what it played.
bool PlayedTone(const ChannelFigures& figures) { return std::isfinite(figures.played.frequencyHz); }

// One outcome from a figure per checked channel: each must be finite and
// within the limit.
CheckOutcome PerChannel(const VerifyResult& r, std::string name, double limit, std::string unit,
                        const std::function<double(const ChannelFigures&)>& figure,
                        const std::function<bool(double, double)>& within, int decimals) {
  // Starts as passed, since each checked channel can only turn it false. The strings are moved
  // from, so the text below must read outcome.unit, not unit.
  CheckOutcome outcome{std::move(name), limit, std::move(unit), true, {}};
  int checked = 0;
  for (int c = 0; c < 2; ++c) {
    const ChannelFigures& figures = FiguresOf(r, c);
    if (!PlayedTone(figures)) continue;
    const double value = figure(figures);
    // Only NaN is refused outright. An infinity reaches the comparison: -inf passes a THD+N
    // maximum but fails a level difference.
    const bool passed = !std::isnan(value) && within(value, limit);
    outcome.passed = outcome.passed && passed;
    if (checked++ > 0) outcome.detail += ", ";
    outcome.detail += std::string(ChannelName(static_cast<Channel>(c))) + " " + Fixed(value, decimals) + " " +
                      outcome.unit + (passed ? "" : " (fails)");
  }
  // Without this, a run with two silent channels would pass with nothing measured.
  if (checked == 0) {
    outcome.passed = false;
    outcome.detail = "no channel played a tone";
  }
  return outcome;
}

std::string ExactDetail(const DigitalVerdict& d) {
  const std::string frames = std::to_string(d.framesCompared) + " of " + std::to_string(d.playedFrames) + " frames";
  if (d.exact) return "bit-exact, " + frames;
  // Differences too small to be named, such as a gain below 0.01 dB, can leave no finding, so the
  // frame counts stand in.
  if (d.findings.empty()) return "not bit-exact, " + frames;
  return std::string("not bit-exact: ") + FindingKindName(d.findings.front().kind) +
         (d.findings.size() > 1 ? " and more" : "");
}

}  // namespace

CheckReport Evaluate(const VerifyResult& result, const Checks& checks) {
  CheckReport report;
  if (checks.expectExact)
    report.outcomes.push_back({"expect exact", kNotMeasured, "", result.digital.exact, ExactDetail(result.digital)});
  if (checks.maxThdPlusNDb)
    report.outcomes.push_back(PerChannel(
        result, "max THD+N", *checks.maxThdPlusNDb, "dB", [](const ChannelFigures& f) { return f.captured.thdPlusNDb; },
        [](double value, double limit) { return value <= limit; }, 2));
  // The sign is kept for the detail and dropped for the limit: -6.5 against -6.0 dBFS gives -0.5
  // dB, which passes a limit of 0.5.
  if (checks.levelWithinDb)
    report.outcomes.push_back(PerChannel(
        result, "level within", *checks.levelWithinDb, "dB",
        [](const ChannelFigures& f) { return f.captured.levelDbfs - f.played.levelDbfs; },
        [](double value, double limit) { return std::abs(value) <= limit; }, 3));
  // Measured against expectedFrequencyHz; played.frequencyHz only decides whether the channel is
  // checked.
  if (checks.frequencyWithinHz)
    report.outcomes.push_back(PerChannel(
        result, "frequency within", *checks.frequencyWithinHz, "Hz",
        [](const ChannelFigures& f) { return f.captured.frequencyHz - f.expectedFrequencyHz; },
        [](double value, double limit) { return std::abs(value) <= limit; }, 3));
  for (const CheckOutcome& outcome : report.outcomes) report.passed = report.passed && outcome.passed;
  return report;
}

}  // namespace analysis
