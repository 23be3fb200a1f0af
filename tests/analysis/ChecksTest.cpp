// Each check against results that must pass it and results that must not.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TestStreams.h"
#include "analysis/Verify.h"
#include "signal/SignalKind.h"

namespace {

using namespace analysistest;
using analysis::Checks;

constexpr std::int32_t kRate = 44100;

// Built on the first call and shared by the cases, which take it by const reference and return
// changed copies.
const Stream& Played() {
  static const Stream stream = ProgramStream(3 * kRate, kRate, {Sine, 997, 20000}, {Sine, 1499, 15000});
  return stream;
}

analysis::VerifyResult VerifyCapture(const Stream& capture, std::int32_t capturedRate = kRate) {
  return analysis::Verify({Played(), kRate, {analysis::Waveform::Sine, 997}, {analysis::Waveform::Sine, 1499}},
                          {capture, capturedRate});
}

// A way to change the played stream, the checks to run on the result and the outcome expected of
// each.
struct CheckCase {
  std::string name;
  std::function<Stream(const Stream&)> capture;
  Checks checks;
  std::vector<bool> outcomes;  // one per check set, in the order Evaluate gives them
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::vector<CheckCase> Cases() {
  const auto exact = [](const Stream& s) { return WithSilence(s, 1000, 1000); };
  const auto halfGain = [](const Stream& s) { return WithSilence(Scaled(s, 0.5), 1000, 1000); };
  const auto noisy = [](const Stream& s) { return WithSilence(NoiseAdded(s, 30.0, 3), 1000, 1000); };
  // The rate declared to Verify stays 44100, so the tones read low by 44100/48000: 997 Hz becomes
  // 916 Hz and 1499 Hz becomes 1377 Hz. The errors of 81 and 122 Hz fail a limit of 1 Hz and pass
  // one of 150 Hz.
  const auto resampled = [](const Stream& s) { return WithSilence(Resampled(s, 48000.0 / 44100.0), 1000, 1000); };
  const auto leftSilent = [](const Stream& s) { return WithSilence(Silenced(s, 0), 1000, 1000); };
  // The limits sit on either side of the true figure. Half gain is -6.02 dB, so 6.1 passes and 5.9
  // fails; noise of 30 LSB rms gives a THD+N near -54 dB on the left and -51 dB on the right,
  // which fails -80 and passes -40.
  return {
      {"ExactPassesEverything",
       exact,
       Checks{.expectExact = true, .maxThdPlusNDb = -90.0, .levelWithinDb = 0.01, .frequencyWithinHz = 0.01},
       {true, true, true, true}},
      {"HalfGainIsNotExactAndSixDecibelsDown",
       halfGain,
       Checks{.expectExact = true, .levelWithinDb = 6.1},
       {false, true}},
      {"HalfGainFailsATighterLevel", halfGain, Checks{.levelWithinDb = 5.9}, {false}},
      {"NoiseFailsTheThdPlusN", noisy, Checks{.maxThdPlusNDb = -80.0, .levelWithinDb = 0.1}, {false, true}},
      {"NoisePassesALooserThdPlusN", noisy, Checks{.maxThdPlusNDb = -40.0}, {true}},
      {"ResampledFailsTheFrequency", resampled, Checks{.frequencyWithinHz = 1.0}, {false}},
      {"ResampledPassesAWideFrequency", resampled, Checks{.frequencyWithinHz = 150.0}, {true}},
      {"SilentChannelFailsTheLevel", leftSilent, Checks{.levelWithinDb = 1.0}, {false}},
      {"NoChecksPass", noisy, Checks{}, {}},
  };
}

class ChecksTest : public testing::TestWithParam<CheckCase> {};

TEST_P(ChecksTest, EachCheckPassesOrFails) {
  const CheckCase& c = GetParam();
  const analysis::VerifyResult r = VerifyCapture(c.capture(Played()));
  const analysis::CheckReport report = analysis::Evaluate(r, c.checks);
  SCOPED_TRACE(analysis::FormatTable(r, report));
  // Fatal on a mismatch, since the loop below indexes both lists by the same counter.
  ASSERT_EQ(report.outcomes.size(), c.outcomes.size());
  // Starts true, so a case with no checks expects an overall pass.
  bool all = true;
  for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
    EXPECT_EQ(report.outcomes[i].passed, c.outcomes[i]) << report.outcomes[i].name;
    all = all && c.outcomes[i];
  }
  EXPECT_EQ(report.passed, all);
  // The short form must agree with the full report's verdict.
  EXPECT_EQ(analysis::Passes(r, c.checks), all);
}

INSTANTIATE_TEST_SUITE_P(Results, ChecksTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// A check with nothing to look at fails rather than passing unseen.
TEST(Checks, FailWithNoToneToCheck) {
  // 88200 interleaved zeros, one second of stereo, played and captured alike.
  const Stream silence(2 * 44100, 0);
  const analysis::VerifyResult r = analysis::Verify(
      {silence, kRate, {analysis::Waveform::Silence, 0}, {analysis::Waveform::Silence, 0}}, {silence, kRate});
  const analysis::CheckReport report = analysis::Evaluate(r, Checks{.levelWithinDb = 1.0});
  // The check must be reported as a failed outcome, not left out of the list.
  ASSERT_EQ(report.outcomes.size(), 1u);
  EXPECT_FALSE(report.outcomes[0].passed);
  EXPECT_FALSE(report.passed);
}

}  // namespace
