// The table and the JSON: every figure there, units named, JSON that
// parses, strings escaped, figures that were not measured written as null.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "JsonSyntax.h"
#include "TestStreams.h"
#include "analysis/JsonWriter.h"
#include "analysis/Verify.h"
#include "signal/SignalKind.h"

namespace {

using namespace analysistest;

// Runs synthetic captures through the verifier and searches the text that the JSON and table
// formatters make of the result. VerifyCapture keeps the rate and the declared tones in one place,
// Played() supplies the shared stream, and a capture is either derived from that stream or plain
// silence. The expected strings follow from the edits applied to the capture, so changing a
// position, a delay or this rate means changing the literals too.
constexpr std::int32_t kRate = 44100;

// The tones declared here must stay the ones Played() generates, 997 Hz in the first channel and
// 1499 Hz in the second.
analysis::VerifyResult VerifyCapture(const Stream& played, const Stream& capture) {
  return analysis::Verify({played, kRate, {analysis::Waveform::Sine, 997}, {analysis::Waveform::Sine, 1499}},
                          {capture, kRate});
}

const Stream& Played() {
  // Built once, on first use, and then shared; 2 * 44100 gives the 88200 frames that the bit-exact
  // test counts.
  static const Stream stream = ProgramStream(2 * kRate, kRate, {Sine, 997, 20000}, {Sine, 1499, 15000});
  return stream;
}

TEST(JsonText, EscapesWhatJsonStringsCannotHold) {
  EXPECT_EQ(analysis::JsonString("plain"), "\"plain\"");
  EXPECT_EQ(analysis::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(analysis::JsonString("\n\r\t\b\f"), "\"\\n\\r\\t\\b\\f\"");
  // 0x7f is expected as an escape too, although the JSON grammar would accept it raw.
  EXPECT_EQ(analysis::JsonString(std::string_view("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\\u007f\"");
  EXPECT_EQ(analysis::JsonString("тишина"), "\"тишина\"");
  EXPECT_TRUE(JsonSyntax::Valid(analysis::JsonString(std::string_view("\"\\\x02\n", 4))));
}

TEST(JsonText, NumbersReadBackAndNonFiniteAreNull) {
  EXPECT_EQ(analysis::JsonNumber(-6.02), "-6.02");
  // Exact equality on purpose: the text must carry enough digits to restore the same double, so a
  // rounded 0.333333 would fail.
  EXPECT_EQ(std::stod(analysis::JsonNumber(1.0 / 3.0)), 1.0 / 3.0);
  EXPECT_EQ(analysis::JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(analysis::JsonNumber(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_TRUE(JsonSyntax::Valid(analysis::JsonNumber(1e-300)));
}

TEST(JsonText, ValidatorRejectsWhatIsNotJson) {
  // The validator itself must tell, or the tests below would prove nothing.
  for (const char* bad : {"{", "{\"a\":1,}", "[1 2]", "{\"a\":nan}", "{\"a\":-inf}", "\"\n\"", "{} {}", "01"})
    EXPECT_FALSE(JsonSyntax::Valid(bad)) << bad;
  EXPECT_TRUE(JsonSyntax::Valid("{\"a\": [1, -2.5e+3, true, null, {\"b\": \"\\u00e9\"}]}"));
}

TEST(FormatJson, IsValidJsonWithEveryFigureAndItsUnit) {
  // The lost frame and the halving each break exactness, and 4410 leading frames at 44100 Hz are
  // the 100 ms looked for below.
  const Stream capture = WithSilence(Scaled(Dropped(Played(), 30000, 1), 0.5), 4410, 100);
  const analysis::VerifyResult r = VerifyCapture(Played(), capture);
  const analysis::CheckReport checks =
      analysis::Evaluate(r, {.expectExact = true, .maxThdPlusNDb = -60.0, .levelWithinDb = 0.5});
  const std::string json = analysis::FormatJson(r, checks);
  ASSERT_TRUE(JsonSyntax::Valid(json)) << json;
  for (const char* key :
       {"\"delay_frames\": 4410", "\"delay_ms\": 100", "\"exact\": false", "\"gain_db\"", "\"dc_offset_lsb\"",
        "\"residual_rms_lsb\"", "\"kind\": \"dropped\"", "\"played_frame\": 30000", "\"frequency_hz\"",
        "\"level_dbfs\"", "\"thd_db\"", "\"thd_n_db\"", "\"noise_floor_dbfs\"", "\"crosstalk_db\"", "\"latency_ms\"",
        "\"rate_ratio\"", "\"name\": \"expect exact\"", "\"passed\": false", "\"unit\": \"dB\""})
    EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
  EXPECT_TRUE(JsonSyntax::Valid(analysis::FormatJson(r)));
}

TEST(FormatJson, FiguresNotMeasuredAreNull) {
  // Samples are interleaved, so these 88200 values are 44100 frames, half the length of Played().
  const Stream silence(2 * kRate, 0);
  const std::string json = analysis::FormatJson(VerifyCapture(Played(), silence));
  ASSERT_TRUE(JsonSyntax::Valid(json)) << json;
  EXPECT_NE(json.find("\"delay_ms\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"kind\": \"no signal\""), std::string::npos) << json;
  // A quoted "nan" would still parse, so the text is searched as well; it follows that no key or
  // message in this output may contain these letters, as "info" would.
  EXPECT_EQ(json.find("nan"), std::string::npos);
  EXPECT_EQ(json.find("inf"), std::string::npos);
}

TEST(FormatTable, NamesTheVerdictFindingsAndFigures) {
  // Nothing is scaled here, so the samples on both sides of the gap still match and the loss is
  // the only difference to report.
  const Stream capture = WithSilence(Dropped(Played(), 30000, 1), 4410, 100);
  const analysis::VerifyResult r = VerifyCapture(Played(), capture);
  const std::string table = analysis::FormatTable(r, analysis::Evaluate(r, {.expectExact = true}));
  for (const char* text :
       {"exact match: played frame 0 at capture frame 4410 (100.00 ms)", "not bit-exact (exact otherwise)",
        "1 frame dropped at played frame 30000", "THD+N", "dBFS", "997.000", "FAIL  expect exact", "overall: FAIL"})
    EXPECT_NE(table.find(text), std::string::npos) << text << "\n" << table;
}

TEST(FormatTable, SaysBitExact) {
  const analysis::VerifyResult r = VerifyCapture(Played(), WithSilence(Played(), 10, 10));
  const std::string table = analysis::FormatTable(r, analysis::Evaluate(r, {.expectExact = true}));
  EXPECT_NE(table.find("bit-exact: 88200 of 88200 played frames compared, 88200 matching"), std::string::npos) << table;
  EXPECT_NE(table.find("overall: pass"), std::string::npos) << table;
}

}  // namespace
