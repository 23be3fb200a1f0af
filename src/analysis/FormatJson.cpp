/*
 * Writes a VerifyResult as one JSON object, through a single JsonWriter that the helpers append to
 * in turn. Body and WriteChecks both add members to an object their caller has opened, and leave
 * it open for the caller to close. Members come out in the order of the calls, so moving a call
 * moves its member in the document.
 */
#include <string>

#include "analysis/Format.h"
#include "analysis/JsonWriter.h"

namespace analysis {

namespace {

// Figures are passed on untested, since the writer itself turns NaN or an infinite level into
// null.
void Tone(JsonWriter& json, const char* key, const ToneFigures& t) {
  json.BeginObject(key)
      .Number("frequency_hz", t.frequencyHz)
      .Number("level_dbfs", t.levelDbfs)
      .Number("thd_db", t.thdDb)
      .Integer("thd_harmonics", t.harmonics)
      .Number("thd_n_db", t.thdPlusNDb)
      .Number("noise_floor_dbfs", t.noiseFloorDbfs)
      .Number("crosstalk_db", t.crosstalkDb)
      .End();
}

void Fit(JsonWriter& json, const char* key, const std::optional<ChannelFit>& fit) {
  // A channel without a fit still gets its key, with null as the value, so a reader can look up
  // both channels in each result.
  if (!fit) {
    json.Null(key);
    return;
  }
  json.BeginObject(key)
      .String("source", ChannelName(fit->source))
      .Boolean("silent", fit->silent)
      .Number("gain", fit->gain)
      .Number("gain_db", fit->gainDb)
      .Number("dc_offset_lsb", fit->dcOffsetLsb)
      .Number("residual_rms_lsb", fit->residualRmsLsb)
      .Number("residual_peak_lsb", fit->residualPeakLsb)
      .Number("frequency_hz", fit->frequencyHz)
      .Number("phase_deg", fit->phaseDeg)
      .Number("linear_residual_rms_lsb", fit->linearResidualRmsLsb)
      .End();
}

void Findings(JsonWriter& json, const std::vector<Finding>& findings) {
  json.BeginArray("findings");
  for (const Finding& f : findings) {
    // The object opened here stays open over the two branches below, until the End chained to the
    // detail.
    json.BeginObject().String("kind", FindingKindName(f.kind));
    if (f.channel)
      json.String("channel", ChannelName(*f.channel));
    else
      json.Null("channel");
    json.Number("value", f.value).String("unit", f.unit);
    // Frame 0 is a real position, so only a negative frame becomes null.
    if (f.playedFrame >= 0)
      json.Integer("played_frame", f.playedFrame);
    else
      json.Null("played_frame");
    json.Integer("frames", f.frames).String("detail", f.detail).End();
  }
  json.End();
}

void Body(JsonWriter& json, const VerifyResult& r) {
  json.BeginObject("played").Integer("rate_hz", r.playedRate).Integer("frames", r.playedFrames).End();
  json.BeginObject("captured").Integer("rate_hz", r.capturedRate).Integer("frames", r.capturedFrames).End();
  json.BeginObject("alignment")
      .String("method", AlignmentMethodName(r.alignment.method))
      .Integer("delay_frames", r.alignment.delayFrames)
      .Number("delay_ms", r.alignment.delayMs)
      .Number("correlation", r.alignment.correlation)
      .End();
  const DigitalVerdict& d = r.digital;
  // The chain has no End: the fits and the findings that follow are members of this same object,
  // closed after them.
  json.BeginObject("digital")
      .Boolean("exact", d.exact)
      .Boolean("exact_otherwise", d.exactOtherwise)
      .Integer("played_frames", d.playedFrames)
      .Integer("frames_compared", d.framesCompared)
      .Integer("frames_matching", d.framesMatching)
      .Number("rate_ratio", d.rateRatio);
  Fit(json, "left", d.left);
  Fit(json, "right", d.right);
  Findings(json, d.findings);
  json.End();
  const AnalogFigures& a = r.analog;
  json.BeginObject("analog")
      .Integer("window_frames", a.windowFrames)
      .Number("window_s", a.windowSeconds)
      .Integer("capture_window_start_frame", a.captureWindowStart)
      .Integer("played_window_start_frame", a.playedWindowStart)
      .Number("latency_ms", a.latencyMs);
  // One loop body for both channels keeps their members identical; the pairs hold pointers, so the
  // figures are not copied.
  for (const auto& [key, channel] : {std::pair{"left", &a.left}, std::pair{"right", &a.right}}) {
    json.BeginObject(key)
        .String("carries", CarriesName(channel->carries))
        .Number("expected_frequency_hz", channel->expectedFrequencyHz)
        .Number("gain_db", channel->gainDb)
        .Number("phase_deg", channel->phaseDeg);
    Tone(json, "captured", channel->captured);
    Tone(json, "played", channel->played);
    json.End();
  }
  json.End();
}

}  // namespace

std::string FormatJson(const VerifyResult& result) {
  JsonWriter json;
  json.BeginObject();
  Body(json, result);
  json.End();
  return json.Text();
}

std::string FormatJson(const VerifyResult& result, const CheckReport& checks) {
  JsonWriter json;
  json.BeginObject();
  Body(json, result);
  // Has to come before the End below, so that the checks become a member of the root object.
  WriteChecks(json, checks);
  json.End();
  return json.Text();
}

void WriteChecks(JsonWriter& json, const CheckReport& checks) {
  // Two containers are opened in this chain, the checks object and its outcomes array, and both
  // stay open over the loop.
  json.BeginObject("checks").Boolean("passed", checks.passed).BeginArray("outcomes");
  for (const CheckOutcome& c : checks.outcomes)
    json.BeginObject()
        .String("name", c.name)
        .Number("limit", c.limit)
        .String("unit", c.unit)
        .Boolean("passed", c.passed)
        .String("detail", c.detail)
        .End();
  // Closes the array first, then the checks object.
  json.End().End();
}

}  // namespace analysis
