/*
 * Renders a VerifyResult as plain text. FormatTable writes the header lines and appends the
 * digital and analog sections; the overload with checks adds theirs last. The helpers share no
 * state and return strings. Each section ends in a newline, so sections are joined without
 * separators, whereas Describe returns bare text that its caller puts on a bulleted line.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/Format.h"
#include "analysis/TextFigures.h"

namespace analysis {

namespace {

// Singular for exactly 1 only, so zero reads "0 frames".
std::string Frames(std::int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

std::string Seconds(std::int64_t frames, std::int32_t rate) {
  // The cast keeps the fraction: 66150 frames at 44100 Hz are 1.5 s, where integer division would
  // give 1. A rate of zero or less is never divided by.
  return rate > 0 ? Fixed(static_cast<double>(frames) / rate, 3) + " s" : "n/a";
}

// The wording for one finding. What the value means depends on the kind: a ratio for Resampled, dB
// for Gain, degrees for Phase, LSB for the offsets and noise.
std::string Describe(const Finding& f) {
  // The trailing space belongs to the prefix, so a finding without a channel reads "silent" and
  // one with it "left silent".
  const std::string channel = f.channel ? std::string(ChannelName(*f.channel)) + " " : "";
  const std::string at = std::to_string(f.playedFrame);
  // There is no default case, so a compiler's switch warning can point at a kind added later.
  // Until that kind has its case, the return after the switch gives its plain name.
  switch (f.kind) {
    case FindingKind::NoSignal: return "nothing of the played signal found in the capture";
    case FindingKind::Resampled:
      return "resampled: " + Fixed(f.value, 6) + " capture frames per played frame" +
             (f.detail.empty() ? "" : " (" + f.detail + ")");
    case FindingKind::Swapped: return "left and right swapped";
    case FindingKind::Silent: return channel + "silent";
    case FindingKind::Inverted: return channel + "inverted";
    case FindingKind::Gain: return channel + "gain " + Signed(f.value, 2) + " dB";
    case FindingKind::Phase: return channel + "phase " + Signed(f.value, 2) + " deg at " + f.detail + " (a linear change)";
    case FindingKind::DcOffset: return channel + "DC offset " + Signed(f.value, 2) + " LSB";
    case FindingKind::Truncated:
      return "truncated to 16 bits rather than rounded (a mean offset of " + Signed(f.value, 2) +
             " LSB, below the 16-bit floor: no DC offset)";
    case FindingKind::Noise: return channel + "noise " + Fixed(f.value, 2) + " LSB rms";
    case FindingKind::Dropped: return Frames(f.frames) + " dropped at played frame " + at;
    // The detail goes in brackets whatever it holds, unlike for Resampled, which leaves the
    // brackets out when it is empty.
    case FindingKind::Inserted: return Frames(f.frames) + " inserted (" + f.detail + ") before played frame " + at;
    case FindingKind::Damaged: return Frames(f.frames) + " damaged from played frame " + at;
    case FindingKind::Diverged: return "no match from played frame " + at + " on";
    case FindingKind::StartsLate: return "capture starts " + Frames(f.frames) + " into the run";
    case FindingKind::EndsEarly: return "capture ends at played frame " + at;
  }
  return FindingKindName(f.kind);
}

// One table line of label, unit and two right-aligned figures. The widths are minimums: a longer
// text is kept whole and pushes the rest of its row to the right.
std::string Row(const std::string& label, const std::string& unit, const std::string& left, const std::string& right) {
  // A row whose texts fit their columns takes 52 characters, newline included. The size given to
  // snprintf keeps longer ones within the buffer.
  char line[160];
  std::snprintf(line, sizeof line, "  %-13s %-5s %14s %14s\n", label.c_str(), unit.c_str(), left.c_str(),
                right.c_str());
  return line;
}

std::string FitLine(const char* name, const ChannelFit& fit) {
  const std::string head = std::string("    ") + name + " <- played " + ChannelName(fit.source) + ": gain " +
                           Signed(fit.gainDb, 3) + " dB";
  // A linear fit shows two residuals, what is left after gain and phase together and what is left
  // after gain alone; the gap between them is the part the phase accounts for.
  if (fit.linear())
    return head + ", phase " + Signed(fit.phaseDeg, 2) + " deg at " + Fixed(fit.frequencyHz, 1) + " Hz, offset " +
           Signed(fit.dcOffsetLsb, 2) + " LSB, residual " + Fixed(fit.linearResidualRmsLsb, 3) +
           " LSB rms beyond the linear change (" + Fixed(fit.residualRmsLsb, 3) + " beyond the gain alone)\n";
  // A figure in dB cannot show the sign of the gain, so a negative gain is spelled out as
  // inverted.
  return head + (fit.gain < 0 ? " (inverted)" : "") + ", offset " + Signed(fit.dcOffsetLsb, 2) + " LSB, residual " +
         Fixed(fit.residualRmsLsb, 3) + " LSB rms (peak " + Fixed(fit.residualPeakLsb, 2) + ")\n";
}

std::string Digital(const DigitalVerdict& d) {
  std::string out = "digital\n";
  const std::string compared = std::to_string(d.framesCompared) + " of " + std::to_string(d.playedFrames) +
                               " played frames compared, " + std::to_string(d.framesMatching) + " matching";
  // An exact result ends here, with neither findings nor fits listed.
  if (d.exact) return out + "  bit-exact: " + compared + "\n";
  out += std::string("  not bit-exact") + (d.exactOtherwise ? " (exact otherwise)" : "") + ": " + compared + "\n";
  for (const Finding& f : d.findings) out += "  - " + Describe(f) + "\n";
  if (d.left) out += FitLine("left ", *d.left);
  if (d.right) out += FitLine("right", *d.right);
  // A resampling finding gives the ratio already.
  const bool resampled = std::any_of(d.findings.begin(), d.findings.end(),
                                     [](const Finding& f) { return f.kind == FindingKind::Resampled; });
  // A NaN ratio was not measured and gets no line.
  if (!std::isnan(d.rateRatio) && !resampled) out += "  rate ratio " + Fixed(d.rateRatio, 6) + "\n";
  return out;
}

std::string Analog(const AnalogFigures& a) {
  // Without a window there are no figures, so a single line replaces the whole table.
  if (a.windowFrames == 0) return "analog\n  too little signal to measure\n";
  std::string out = "analog over " + Frames(a.windowFrames) + " (" + Fixed(a.windowSeconds, 3) +
                    " s) from capture frame " + std::to_string(a.captureWindowStart) + "\n";
  out += Row("", "", "left", "right");
  out += Row("carries", "", CarriesName(a.left.carries), CarriesName(a.right.carries));
  // Adds one row for a figure of the captured tone, with the accessor applied to left and right
  // alike. Rows on the played tone, gain and phase read other members and are written out
  // directly.
  const auto both = [&](const char* label, const char* unit, auto figure, int decimals) {
    out += Row(label, unit, Fixed(figure(a.left.captured), decimals), Fixed(figure(a.right.captured), decimals));
  };
  both(
      "frequency", "Hz", [](const ToneFigures& t) { return t.frequencyHz; }, 3);
  // The two leading spaces in the label indent it under the captured row above. This row shows the
  // expected frequency, while the later played rows show figures from the played tone.
  out += Row("  played", "Hz", Fixed(a.left.expectedFrequencyHz, 3), Fixed(a.right.expectedFrequencyHz, 3));
  both(
      "level", "dBFS", [](const ToneFigures& t) { return t.levelDbfs; }, 3);
  out += Row("  played", "dBFS", Fixed(a.left.played.levelDbfs, 3), Fixed(a.right.played.levelDbfs, 3));
  out += Row("gain", "dB", Fixed(a.left.gainDb, 3), Fixed(a.right.gainDb, 3));
  out += Row("phase", "deg", Fixed(a.left.phaseDeg, 2), Fixed(a.right.phaseDeg, 2));
  both(
      "THD", "dB", [](const ToneFigures& t) { return t.thdDb; }, 2);
  both(
      "THD+N", "dB", [](const ToneFigures& t) { return t.thdPlusNDb; }, 2);
  out += Row("  played", "dB", Fixed(a.left.played.thdPlusNDb, 2), Fixed(a.right.played.thdPlusNDb, 2));
  both(
      "noise floor", "dBFS", [](const ToneFigures& t) { return t.noiseFloorDbfs; }, 2);
  both(
      "crosstalk", "dB", [](const ToneFigures& t) { return t.crosstalkDb; }, 2);
  // Latency is one figure for the whole capture, so it stands in the left column and the right one
  // stays blank.
  out += Row("latency", "ms", Fixed(a.latencyMs, 2), "");
  return out;
}

}  // namespace

std::string FormatTable(const VerifyResult& r) {
  std::string out;
  out += "played    " + std::to_string(r.playedRate) + " Hz, " + Frames(r.playedFrames) + " (" +
         Seconds(r.playedFrames, r.playedRate) + ")\n";
  out += "captured  " + std::to_string(r.capturedRate) + " Hz, " + Frames(r.capturedFrames) + " (" +
         Seconds(r.capturedFrames, r.capturedRate) + ")\n";
  const Alignment& a = r.alignment;
  out += "alignment " + std::string(AlignmentMethodName(a.method));
  // Without an alignment method the delay is left out, and the line ends after the method's name.
  if (a.method != AlignmentMethod::None)
    out += ": played frame 0 at capture frame " + std::to_string(a.delayFrames) + " (" + Fixed(a.delayMs, 2) + " ms)";
  out += "\n" + Digital(r.digital) + Analog(r.analog);
  return out;
}

std::string FormatTable(const VerifyResult& result, const CheckReport& checks) {
  return FormatTable(result) + FormatChecks(checks);
}

std::string FormatChecks(const CheckReport& checks) {
  std::string out = "checks\n";
  for (const CheckOutcome& c : checks.outcomes) {
    // A NaN limit marks a check without a number, whose name is then followed directly by the
    // colon. A limit of 0.5 in dB would put " 0.500 dB" between them.
    const std::string limit = std::isnan(c.limit) ? "" : " " + Fixed(c.limit, 3) + " " + c.unit;
    out += "  " + std::string(c.passed ? "pass" : "FAIL") + "  " + c.name + limit + ": " + c.detail + "\n";
  }
  // The overall verdict is the report's own flag, not worked out again from the outcomes above.
  return out + "overall: " + (checks.passed ? "pass" : "FAIL") + "\n";
}

}  // namespace analysis
