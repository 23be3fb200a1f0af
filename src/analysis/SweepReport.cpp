/*
 * Judges a measured sweep against the limits that were asked for, and writes plan, figures and
 * verdicts as a text table or as JSON. EvaluateSweep comes first: it makes the CheckReport that
 * both formatters take as an argument and print without judging anything again. A figure that
 * could not be measured travels as NaN, which fails a limit check and shows as n/a in the table.
 * The functions keep no state between calls; the JSON also reads the plan's steps alongside the
 * result's, index by index.
 */
#include "analysis/SweepReport.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "analysis/Format.h"
#include "analysis/JsonWriter.h"
#include "analysis/TextFigures.h"

namespace analysis {

namespace {

// A channel that played a tone is judged, whether or not anything of it
// came back: one that came back as digital silence has no figures, and
// fails every check.
bool Played(const SweepResult& r, int channel) { return r.response[channel].played; }

// One outcome over every step of every channel that played: each figure
// finite and within the limit; the detail names the worst.
CheckOutcome EveryStep(const SweepResult& r, std::string name, double limit, std::string unit,
                       const std::function<double(const SweepStepResult&, int)>& excess) {
  // Starts as passed, since each channel below can only turn it to failed.
  CheckOutcome outcome{std::move(name), limit, std::move(unit), true, {}};
  int checked = 0;
  for (int c = 0; c < 2; ++c) {
    if (!Played(r, c)) continue;
    ++checked;
    // Below every finite value, so the first step's figure replaces it, even a negative one such
    // as a THD+N of -90 dB.
    double worst = -INFINITY;
    std::int32_t worstHz = 0;
    for (const SweepStepResult& s : r.steps) {
      const double value = excess(s, c);
      // NaN needs its own test: it compares false with everything, so value > worst alone would
      // pass over a step without a figure. With excesses 0.1, 0.4 and 0.2 the worst is 0.4; with
      // 0.1, NaN and 0.2 it is NaN.
      if (std::isnan(value) || value > worst) {
        worst = std::isnan(value) ? NAN : value;
        worstHz = s.channels[c].frequencyHz;
        // Stopping here keeps the first unmeasured step's frequency for the detail; a later NaN
        // would overwrite it.
        if (std::isnan(value)) break;
      }
    }
    // A figure equal to the limit still passes.
    const bool passed = !std::isnan(worst) && worst <= limit;
    outcome.passed = outcome.passed && passed;
    if (!outcome.detail.empty()) outcome.detail += ", ";
    // An unmeasured step reads as "n/a dB at 40 Hz (fails)" after the channel's name, because
    // Fixed turns NaN into n/a.
    outcome.detail += std::string(ChannelName(static_cast<Channel>(c))) + " " + Fixed(worst, 3) + " " +
                      outcome.unit + " at " + std::to_string(worstHz) + " Hz" + (passed ? "" : " (fails)");
  }
  // When both channels played silence the loop judged nothing and passed is still true, so it is
  // cleared here: a check that looked at no figures must not succeed.
  if (checked == 0) {
    outcome.passed = false;
    outcome.detail = "no channel was measured";
  }
  return outcome;
}

std::string Hz(std::int32_t hz) { return std::to_string(hz) + " Hz"; }

// Signed, and a figure that rounds to zero shown as +0 rather than -0.
std::string Rounded(double value, int decimals) {
  // Half of the last decimal shown: 0.0005 for three decimals. So -0.0004 becomes 0 and prints as
  // +0.000, while -0.0006 prints as -0.001. NaN is not below the unit and goes on to Signed, which
  // prints n/a.
  const double unit = std::pow(10.0, -decimals) / 2.0;
  return Signed(std::abs(value) < unit ? 0.0 : value, decimals);
}

}  // namespace

// Adds an outcome only for a check that was asked for, in a fixed order: exactness, response,
// THD+N.
CheckReport EvaluateSweep(const SweepResult& result, const SweepChecks& checks) {
  CheckReport report;
  // Exactness has no numeric limit, so kNotMeasured and an empty unit take those places.
  if (checks.expectExact)
    report.outcomes.push_back({"expect exact", kNotMeasured, "", result.exact,
                               std::to_string(result.stepsExact) + " of " + std::to_string(result.steps.size()) +
                                   " steps bit-exact"});
  if (checks.responseWithinDb)
    report.outcomes.push_back(EveryStep(result, "response within", *checks.responseWithinDb, "dB",
                                        [&](const SweepStepResult& s, int c) {
                                          // Measured from the channel's own gain at 1 kHz, so a
                                          // constant loss does not count: -3.2 dB against a
                                          // reference of -3.0 dB is 0.2 dB. Without a reference
                                          // the result is NaN for each step, and the channel
                                          // fails.
                                          return std::abs(s.channels[c].gainDb - result.response[c].referenceGainDb);
                                        }));
  // The sign is kept, as THD+N is relative to the fundamental and lower is better: -80 dB meets a
  // limit of -70 dB, -60 dB does not.
  if (checks.maxThdPlusNDb)
    report.outcomes.push_back(EveryStep(result, "max THD+N", *checks.maxThdPlusNDb, "dB",
                                        [](const SweepStepResult& s, int c) { return s.channels[c].thdPlusNDb; }));
  // One failed outcome fails the whole report.
  for (const CheckOutcome& outcome : report.outcomes) report.passed = report.passed && outcome.passed;
  return report;
}

// Builds the text from top to bottom: sweep, capture, alignment, digital result, step rows,
// response and checks. Steps whose delay differs from the step before get a line of their own:
// delays of 500, 500 and 380 frames print one line, 120 frames earlier, at the third step.
std::string FormatSweepTable(const SweepPlan& plan, const SweepResult& r, const CheckReport& checks) {
  char line[256];
  std::string out;
  // An empty plan has no front or back step to read, so it prints 0 for both frequencies.
  std::snprintf(line, sizeof line, "sweep     %zu steps from %d to %d Hz, %.3f s at %d Hz (each step %.2f s settling, then measured)\n",
                plan.steps.size(), plan.steps.empty() ? 0 : plan.steps.front().frequencyHz,
                plan.steps.empty() ? 0 : plan.steps.back().frequencyHz, double(plan.frames) / plan.rate, plan.rate,
                kSweepSettleSeconds);
  out += line;
  // The divisor is held to at least 1, so a result still at its default rate of 0 does not divide
  // by zero.
  out += "captured  " + std::to_string(r.capturedFrames) + " frames (" +
         Fixed(double(r.capturedFrames) / std::max(1, r.rate), 3) + " s)\n";
  out += "alignment " + std::string(AlignmentMethodName(r.alignment.method));
  if (r.alignment.method != AlignmentMethod::None)
    out += ": played frame 0 at capture frame " + std::to_string(r.alignment.delayFrames) + " (" +
           Fixed(r.alignment.delayMs, 2) + " ms)";
  // Ends the alignment line whether or not a delay was added to it.
  out += "\n";
  // Steps found again elsewhere than the alignment said: a loss on the way.
  for (std::size_t k = 1; k < r.steps.size(); ++k)
    if (r.steps[k].delayFrames != r.steps[k - 1].delayFrames)
      out += "          from the " + Hz(r.steps[k].frequencyHz) + " step on, at capture frame " +
             std::to_string(r.steps[k].startFrame + r.steps[k].delayFrames) + ": " +
             std::to_string(std::llabs(r.steps[k].delayFrames - r.steps[k - 1].delayFrames)) + " frames " +
             (r.steps[k].delayFrames > r.steps[k - 1].delayFrames ? "later" : "earlier") + " than the step before\n";
  out += r.exact ? "digital   every step bit-exact\n"
                 : "digital   " + std::to_string(r.stepsExact) + " of " + std::to_string(r.steps.size()) +
                       " steps bit-exact\n";
  // In a crosstalk sweep the channels play different frequencies in the same step, so each gets
  // its own row; otherwise one row holds both.
  if (plan.range.crosstalk) {
    // Each channel at its own tone, and the other's tone in it.
    std::snprintf(line, sizeof line, "  %-5s %8s %9s %8s %8s %8s %9s\n", "", "Hz", "gain dB", "phase", "THD dB",
                  "THD+N", "xtalk dB");
    out += line;
    for (const SweepStepResult& s : r.steps)
      for (int c = 0; c < 2; ++c) {
        const SweepChannelStep& f = s.channels[c];
        // The exact mark belongs to the whole step, both channels together, so it goes once, on
        // the second of its two rows.
        std::snprintf(line, sizeof line, "  %-5s %8d %9s %8s %8s %8s %9s%s\n", ChannelName(static_cast<Channel>(c)),
                      f.frequencyHz, Rounded(f.gainDb, 3).c_str(), Rounded(f.phaseDeg, 2).c_str(),
                      Fixed(f.thdDb, 1).c_str(), Fixed(f.thdPlusNDb, 1).c_str(), Fixed(f.crosstalkDb, 1).c_str(),
                      c == 1 && s.exact ? "  exact" : "");
        out += line;
      }
  } else {
    std::snprintf(line, sizeof line, "  %8s  %-5s %9s %8s %8s %8s  %-5s %9s %8s %8s %8s\n", "Hz", "", "gain dB",
                  "phase", "THD dB", "THD+N", "", "gain dB", "phase", "THD dB", "THD+N");
    out += line;
    for (const SweepStepResult& s : r.steps) {
      // The left channel's frequency stands for both here, because PlanSweep gives the right
      // channel the same one outside a crosstalk sweep.
      std::snprintf(line, sizeof line, "  %8d  %-5s %9s %8s %8s %8s  %-5s %9s %8s %8s %8s%s\n", s.frequencyHz, "left",
                    Rounded(s.channels[0].gainDb, 3).c_str(), Rounded(s.channels[0].phaseDeg, 2).c_str(),
                    Fixed(s.channels[0].thdDb, 1).c_str(), Fixed(s.channels[0].thdPlusNDb, 1).c_str(), "right",
                    Rounded(s.channels[1].gainDb, 3).c_str(), Rounded(s.channels[1].phaseDeg, 2).c_str(),
                    Fixed(s.channels[1].thdDb, 1).c_str(), Fixed(s.channels[1].thdPlusNDb, 1).c_str(),
                    s.exact ? "  exact" : "");
      out += line;
    }
  }
  out += "response (gain against the played level; phase in degrees, negative a lag, the loop's delay taken out)\n";
  for (int c = 0; c < 2; ++c) {
    const SweepResponse& resp = r.response[c];
    const char* name = ChannelName(static_cast<Channel>(c));
    // Covers a silent channel as well as one that played but had no gain at any step.
    if (!resp.measured) {
      out += std::string("  ") + name + ": not measured\n";
      continue;
    }
    out += std::string("  ") + name + ": " + Rounded(resp.referenceGainDb, 3) + " dB at 1 kHz, flatness " +
           Fixed(resp.flatnessDb, 3) + " dB (max - min), furthest from 1 kHz " + Fixed(resp.maxDeviationDb, 3) +
           " dB at " + Hz(resp.maxDeviationHz) + "\n";
  }
  return out + FormatChecks(checks);
}

// Writes one root object; each BeginObject or BeginArray needs its matching End, in nesting order.
// Unlike the table, the layout is the same with and without crosstalk.
std::string FormatSweepJson(const SweepPlan& plan, const SweepResult& r, const CheckReport& checks) {
  JsonWriter json;
  json.BeginObject();
  json.BeginObject("sweep")
      .Number("from_hz", plan.range.fromHz)
      .Number("to_hz", plan.range.toHz)
      .Integer("points", plan.range.points)
      .Boolean("crosstalk", plan.range.crosstalk)
      .Integer("rate_hz", plan.rate)
      .Integer("frames", plan.frames)
      .Number("duration_s", double(plan.frames) / plan.rate)
      .Number("settle_s", kSweepSettleSeconds)
      .End();
  json.BeginObject("captured").Integer("rate_hz", r.rate).Integer("frames", r.capturedFrames).End();
  json.BeginObject("alignment")
      .String("method", AlignmentMethodName(r.alignment.method))
      .Integer("delay_frames", r.alignment.delayFrames)
      .Number("delay_ms", r.alignment.delayMs)
      .Number("correlation", r.alignment.correlation)
      .End();
  json.BeginObject("digital")
      .Boolean("exact", r.exact)
      .Integer("steps_exact", r.stepsExact)
      .Integer("steps", static_cast<std::int64_t>(r.steps.size()))
      .End();
  json.BeginArray("steps");
  for (std::size_t k = 0; k < r.steps.size(); ++k) {
    const SweepStepResult& s = r.steps[k];
    // The result does not carry the measured stretch, so it is read from the plan. The plan must
    // be the one the result was analysed with, and hold at least as many steps.
    const SweepStep& planned = plan.steps[k];
    // Frame positions count in the played stream; adding delay_frames gives the place in the
    // capture. At 44100 Hz the settling time is 6615 frames, so the first step is measured from
    // frame 6615.
    json.BeginObject()
        .Integer("frequency_hz", s.frequencyHz)
        .Integer("start_frame", s.startFrame)
        .Integer("frames", s.frames)
        .Number("start_s", double(s.startFrame) / plan.rate)
        .Integer("measured_from_frame", s.startFrame + planned.measureFrom)
        .Integer("measured_frames", planned.measureFrames)
        .Integer("delay_frames", s.delayFrames)
        .Boolean("exact", s.exact)
        .Integer("frames_compared", s.framesCompared)
        .Integer("frames_matching", s.framesMatching);
    // Both channels are written even if one played silence, so a reader finds the same keys in
    // each step.
    for (int c = 0; c < 2; ++c) {
      const SweepChannelStep& f = s.channels[c];
      json.BeginObject(ChannelName(static_cast<Channel>(c)))
          .Integer("frequency_hz", f.frequencyHz)
          .Number("level_dbfs", f.levelDbfs)
          .Number("gain_db", f.gainDb)
          .Number("phase_deg", f.phaseDeg)
          .Number("thd_db", f.thdDb)
          .Integer("thd_harmonics", f.harmonics)
          .Number("thd_n_db", f.thdPlusNDb)
          .Boolean("exact", f.exact)
          .Integer("samples_matching", f.samplesMatching)
          .Number("crosstalk_db", f.crosstalkDb)
          .End();
    }
    // Closes the step's object; the array stays open for the next step.
    json.End();
  }
  json.End();
  json.BeginObject("response");
  for (int c = 0; c < 2; ++c) {
    const SweepResponse& resp = r.response[c];
    json.BeginObject(ChannelName(static_cast<Channel>(c)))
        .Boolean("measured", resp.measured)
        .Number("reference_gain_db", resp.referenceGainDb)
        .Number("reference_hz", kSweepReferenceHz)
        .Number("flatness_db", resp.flatnessDb)
        .Number("max_deviation_db", resp.maxDeviationDb)
        .Integer("max_deviation_hz", resp.maxDeviationHz)
        .End();
  }
  json.End();
  // Written before the last End, while the root object is still open, so the checks land inside
  // it.
  WriteChecks(json, checks);
  json.End();
  return json.Text();
}

}  // namespace analysis
