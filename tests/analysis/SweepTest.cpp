// The sweep's plan, and its analysis on synthetic captures whose response is
// known: from the filters' own coefficients, a gain, an inversion, noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "JsonSyntax.h"
#include "TestStreams.h"
#include "analysis/Sweep.h"
#include "analysis/SweepReport.h"

namespace {

using namespace analysistest;

struct BadRange {
  analysis::SweepRange range;
  std::int32_t rate;
  std::string mention;
};

TEST(SweepPlan, RefusesWhatCannotBePlayed) {
  const BadRange cases[] = {
      {{5, 20000, 31}, 44100, "starts at 10 Hz or above"},
      {{9.99, 1000, 31}, 44100, "starts at 10 Hz or above"},
      {{20, 22050, 31}, 44100, "not below half of 44100 Hz"},
      {{20, 24000, 31}, 48000, "not below half of 48000 Hz"},
      {{1000, 100, 5}, 44100, "is not below TO"},
      {{1000, 1000, 5}, 44100, "is not below TO"},
      {{20, 20000, 1}, 44100, "from 2 to 200"},
      {{20, 20000, 201}, 44100, "from 2 to 200"},
      {{10, 20, 31}, 44100, "repeat"},
  };
  for (const BadRange& c : cases) {
    std::string why;
    EXPECT_FALSE(analysis::PlanSweep(c.range, c.rate, why)) << c.range.fromHz << ":" << c.range.toHz;
    EXPECT_NE(why.find(c.mention), std::string::npos) << why;
  }
}

TEST(SweepPlan, StepsAreLogSpacedWholeHertzLongEnoughToSettleAndMeasure) {
  std::string why;
  const auto plan = analysis::PlanSweep({}, 44100, why);
  ASSERT_TRUE(plan) << why;
  ASSERT_EQ(plan->steps.size(), 31u);
  EXPECT_EQ(plan->steps.front().frequencyHz, 20);
  EXPECT_EQ(plan->steps.back().frequencyHz, 20000);
  EXPECT_EQ(plan->steps[17].frequencyHz, 1002) << "20 * 10^(3 * 17 / 30)";
  std::int64_t at = 0;
  for (const analysis::SweepStep& s : plan->steps) {
    EXPECT_EQ(s.startFrame, at);
    EXPECT_GE(s.measureFrom, 0.15 * 44100);
    EXPECT_GE(s.measureFrames, 0.35 * 44100);
    EXPECT_GE(s.measureFrames * s.frequencyHz, 24 * 44100) << s.frequencyHz << " Hz: 24 periods measured";
    EXPECT_GT(s.frames, s.measureFrom + s.measureFrames);
    at += s.frames;
  }
  EXPECT_EQ(plan->frames, at);
  EXPECT_TRUE(analysis::PlanSweep({10, 23999, 2}, 48000, why)) << why;
}

// The sweep's stream: each step's sine from phase 0, each channel at its
// own frequency of the step.
Stream SweepStream(const analysis::SweepPlan& plan, double peak) {
  const auto channel = [&](int c) {
    std::vector<std::pair<std::int64_t, double>> starts;
    for (const analysis::SweepStep& s : plan.steps) starts.emplace_back(s.startFrame, s.FrequencyOf(c));
    return [=](std::int64_t n) {
      std::size_t k = starts.size() - 1;
      while (starts[k].first > n) --k;
      return peak * std::sin(2.0 * M_PI * starts[k].second * double(n - starts[k].first) / plan.rate);
    };
  };
  return ToneStream(plan.frames, channel(0), channel(1));
}

struct ChainCase {
  const char* name;
  std::function<Stream(const Stream&)> chain;
  // The true response per channel at a frequency, and whether the chain
  // leaves the samples untouched.
  std::function<std::complex<double>(int channel, double hz)> response;
  bool exact;
};

const double kRate = 44100.0;

std::vector<ChainCase> Chains() {
  const Filter low = LowPass(2000.0, 0.7071, kRate), high = HighPass(20.0, kRate);
  return {
      {"untouched", [](const Stream& s) { return s; }, [](int, double) { return std::complex<double>(1.0); }, true},
      {"half the gain", [](const Stream& s) { return Scaled(s, 0.5); },
       [](int, double) { return std::complex<double>(0.5); }, false},
      {"both inverted", [](const Stream& s) { return Inverted(Inverted(s, 0), 1); },
       [](int, double) { return std::complex<double>(-1.0); }, false},
      {"low-pass on the left", [=](const Stream& s) { return low.Applied(s, 0); },
       [=](int c, double hz) { return c == 0 ? low.Response(hz, kRate) : std::complex<double>(1.0); }, false},
      {"high-pass at 20 Hz on both", [=](const Stream& s) { return high.Applied(high.Applied(s, 0), 1); },
       [=](int, double hz) { return high.Response(hz, kRate); }, false},
      {"3 LSB of noise", [](const Stream& s) { return NoiseAdded(s, 3.0, 7); },
       [](int, double) { return std::complex<double>(1.0); }, false},
  };
}

class SweepAnalysis : public testing::TestWithParam<ChainCase> {};

TEST_P(SweepAnalysis, GivesTheChainsResponseAtEveryStep) {
  const ChainCase& c = GetParam();
  std::string why;
  const auto plan = analysis::PlanSweep({20, 20000, 16}, 44100, why);
  ASSERT_TRUE(plan) << why;
  const Stream played = SweepStream(*plan, 20000.0);
  constexpr std::int64_t kDelay = 1234;
  const Stream captured = WithSilence(c.chain(played), kDelay, 3000);
  const analysis::SweepResult r = analysis::AnalyseSweep(*plan, {played, {true, true}}, captured);
  const analysis::CheckReport report = analysis::EvaluateSweep(r, {.expectExact = true, .responseWithinDb = 0.5, .maxThdPlusNDb = std::nullopt});
  SCOPED_TRACE(analysis::FormatSweepTable(*plan, r, report));
  EXPECT_EQ(r.alignment.delayFrames, kDelay);
  ASSERT_EQ(r.steps.size(), plan->steps.size());
  EXPECT_EQ(r.exact, c.exact);
  std::array<double, 2> lowest{1e9, 1e9}, highest{-1e9, -1e9};
  for (const analysis::SweepStepResult& s : r.steps) {
    EXPECT_EQ(s.exact, c.exact) << s.frequencyHz;
    if (!c.exact) {
      EXPECT_LT(s.framesMatching, s.frames) << s.frequencyHz;
    }
    for (int ch = 0; ch < 2; ++ch) {
      const std::complex<double> h = c.response(ch, s.frequencyHz);
      const double gain = 20.0 * std::log10(std::abs(h));
      // Far down a stop band the tone is a few LSB, and rounding is a
      // share of it.
      const bool passes = gain > -40.0;
      EXPECT_NEAR(s.channels[ch].gainDb, gain, passes ? 0.01 : 0.1) << s.frequencyHz << " Hz, channel " << ch;
      const double phase = std::remainder(s.channels[ch].phaseDeg - std::arg(h) * 180.0 / M_PI, 360.0);
      EXPECT_NEAR(phase, 0.0, passes ? 0.5 : 2.0) << s.frequencyHz << " Hz, channel " << ch;
      lowest[ch] = std::min(lowest[ch], gain);
      highest[ch] = std::max(highest[ch], gain);
      if (gain > -20.0) {
        EXPECT_LT(s.channels[ch].thdPlusNDb, -60.0 + gain) << s.frequencyHz;
      }
    }
  }
  for (int ch = 0; ch < 2; ++ch) {
    ASSERT_TRUE(r.response[ch].measured);
    // The steps' own spread, and so within their tolerance of the truth.
    EXPECT_NEAR(r.response[ch].flatnessDb, highest[ch] - lowest[ch], highest[ch] - lowest[ch] > 40.0 ? 0.1 : 0.02)
        << ch;
    // Between the steps around 1 kHz on the log scale.
    const auto below = std::find_if(r.steps.rbegin(), r.steps.rend(), [](const auto& s) { return s.frequencyHz < 1000; });
    const auto above = std::find_if(r.steps.begin(), r.steps.end(), [](const auto& s) { return s.frequencyHz >= 1000; });
    const double t = std::log10(1000.0 / below->frequencyHz) / std::log10(double(above->frequencyHz) / below->frequencyHz);
    const auto trueGain = [&](double hz) { return 20.0 * std::log10(std::abs(c.response(ch, hz))); };
    EXPECT_NEAR(r.response[ch].referenceGainDb,
                trueGain(below->frequencyHz) + t * (trueGain(above->frequencyHz) - trueGain(below->frequencyHz)), 0.02)
        << ch;
  }
  // Within 0.5 dB of the gain at 1 kHz only where the response is flat.
  const bool flat = highest[0] - lowest[0] < 0.5 && highest[1] - lowest[1] < 0.5;
  ASSERT_EQ(report.outcomes.size(), 2u);
  EXPECT_EQ(report.outcomes[0].passed, c.exact);
  EXPECT_EQ(report.outcomes[1].passed, flat);
}

INSTANTIATE_TEST_SUITE_P(Chains, SweepAnalysis, testing::ValuesIn(Chains()),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST(SweepAnalysis, ExactStepsAreToldApartFromDamagedOnes) {
  std::string why;
  const auto plan = analysis::PlanSweep({100, 10000, 5}, 44100, why);
  ASSERT_TRUE(plan) << why;
  const Stream played = SweepStream(*plan, 16000.0);
  // Clicks in the third step only.
  const std::int64_t inThird = plan->steps[2].startFrame + 100;
  const Stream captured = WithSilence(Damaged(played, inThird, 3), 500, 500);
  const analysis::SweepResult r = analysis::AnalyseSweep(*plan, {played, {true, true}}, captured);
  EXPECT_EQ(r.stepsExact, 4);
  EXPECT_FALSE(r.exact);
  for (std::size_t k = 0; k < r.steps.size(); ++k) EXPECT_EQ(r.steps[k].exact, k != 2) << k;
  EXPECT_EQ(r.steps[2].framesMatching, r.steps[2].frames - 3);
}

// A dropout on the way shifts what follows; each later step is found again
// and measured where it is, and only the step it fell in is spoilt.
TEST(SweepAnalysis, ALossInOneStepSpoilsOnlyThatStep) {
  std::string why;
  const auto plan = analysis::PlanSweep({100, 10000, 5}, 44100, why);
  ASSERT_TRUE(plan) << why;
  const Stream played = SweepStream(*plan, 16000.0);
  const std::int64_t inSecond = plan->steps[1].startFrame + 5000;
  const struct {
    const char* name;
    Stream captured;
    std::int64_t shift;
    int stepsExact;
  } cases[] = {
      {"silence inserted", WithSilence(SilenceInserted(played, inSecond, 3039), 700, 500), 3039, 4},
      {"frames dropped", WithSilence(Dropped(played, inSecond, 2048), 700, 500), -2048, 4},
      {"silence inserted, the left at half the gain",
       WithSilence(ScaledChannel(SilenceInserted(played, inSecond, 3039), 0, 0.5), 700, 500), 3039, 0},
  };
  for (const auto& c : cases) {
    const analysis::SweepResult r = analysis::AnalyseSweep(*plan, {played, {true, true}}, c.captured);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.stepsExact, c.stepsExact);
    EXPECT_FALSE(r.steps[1].channels[1].exact);
    for (std::size_t k = 0; k < r.steps.size(); ++k) {
      EXPECT_EQ(r.steps[k].delayFrames, 700 + (k >= 2 ? c.shift : 0)) << k;
      if (k != 1) {
        EXPECT_TRUE(r.steps[k].channels[1].exact) << k;
        EXPECT_NEAR(r.steps[k].channels[1].gainDb, 0.0, 1e-9) << k;
        EXPECT_NEAR(r.steps[k].channels[0].gainDb, r.steps[0].channels[0].gainDb, 0.001) << k;
      }
    }
  }
}

// The reports say each step once, with its figures and units, and the
// JSON parses with a null for what was not measured.
TEST(SweepAnalysis, ReportsEveryStepAsATableAndAsJson) {
  std::string why;
  const auto plan = analysis::PlanSweep({100, 10000, 3}, 44100, why);
  ASSERT_TRUE(plan) << why;
  const Stream played = Silenced(SweepStream(*plan, 16000.0), 1);
  const analysis::SweepResult r =
      analysis::AnalyseSweep(*plan, {played, {true, false}}, WithSilence(played, 300, 300));
  const analysis::CheckReport checks = analysis::EvaluateSweep(r, {.expectExact = true, .responseWithinDb = 0.1,
                                                                   .maxThdPlusNDb = std::nullopt});
  EXPECT_TRUE(checks.passed);
  const std::string table = analysis::FormatSweepTable(*plan, r, checks);
  for (const char* line : {"    100  left     +0.000    +0.00", "   1000  left     +0.000    +0.00",
                           "  10000  left     +0.000    +0.00", "digital   every step bit-exact",
                           "left: +0.000 dB at 1 kHz, flatness 0.000 dB", "right: not measured",
                           "pass  response within 0.100 dB: left 0.000 dB at 100 Hz"})
    EXPECT_NE(table.find(line), std::string::npos) << line << "\n" << table;
  EXPECT_EQ(table.find("-0.00"), std::string::npos) << table;
  const std::string json = analysis::FormatSweepJson(*plan, r, checks);
  EXPECT_TRUE(JsonSyntax::Valid(json)) << json;
  for (const char* key : {"\"frequency_hz\": 100", "\"frequency_hz\": 1000", "\"frequency_hz\": 10000",
                          "\"gain_db\": null", "\"flatness_db\": 0", "\"steps_exact\": 3", "\"settle_s\": 0.15"})
    EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
  EXPECT_EQ(json.find("-0,"), std::string::npos) << json;
}

TEST(SweepAnalysis, ASilentChannelHasNoFigures) {
  std::string why;
  const auto plan = analysis::PlanSweep({100, 10000, 3}, 44100, why);
  ASSERT_TRUE(plan) << why;
  Stream played = Silenced(SweepStream(*plan, 16000.0), 1);
  const analysis::SweepResult r =
      analysis::AnalyseSweep(*plan, {played, {true, false}}, WithSilence(played, 300, 300));
  EXPECT_TRUE(r.exact);
  EXPECT_TRUE(r.response[0].measured);
  EXPECT_FALSE(r.response[1].measured);
  for (const analysis::SweepStepResult& s : r.steps) EXPECT_TRUE(std::isnan(s.channels[1].gainDb));
}

// A channel that played but came back as digital silence (muted, or a
// broken route) has no figures, and every check of the response fails on
// it rather than judging the other channel alone.
TEST(SweepAnalysis, APlayedChannelThatCameBackSilentFailsTheChecks) {
  std::string why;
  const auto plan = analysis::PlanSweep({100, 10000, 3}, 44100, why);
  ASSERT_TRUE(plan) << why;
  const Stream played = SweepStream(*plan, 16000.0);
  const analysis::SweepResult r =
      analysis::AnalyseSweep(*plan, {played, {true, true}}, WithSilence(Silenced(played, 1), 300, 300));
  EXPECT_TRUE(r.response[1].played);
  EXPECT_FALSE(r.response[1].measured);
  const analysis::CheckReport checks =
      analysis::EvaluateSweep(r, {.expectExact = false, .responseWithinDb = 0.5, .maxThdPlusNDb = -60.0});
  EXPECT_FALSE(checks.passed);
}

}  // namespace

namespace {

// Each channel with a share of the other's added, rounded to nearest.
Stream Leaking(const Stream& s, double leftIntoRight, double rightIntoLeft) {
  Stream out = s;
  for (std::size_t f = 0; 2 * f + 1 < s.size(); ++f) {
    const double left = s[2 * f], right = s[2 * f + 1];
    out[2 * f] = static_cast<std::int16_t>(std::lround(left + rightIntoLeft * right));
    out[2 * f + 1] = static_cast<std::int16_t>(std::lround(right + leftIntoRight * left));
  }
  return out;
}

}  // namespace

// A crosstalk sweep plays the right channel a step ahead, and finds in each
// captured channel the other's tone at its true share; each channel's own
// gain is untouched by it, and its response is over its own frequencies.
TEST(SweepAnalysis, ACrosstalkSweepFindsEachChannelsShareOfTheOther) {
  std::string why;
  const auto plan = analysis::PlanSweep({100, 10000, 7, true}, 44100, why);
  ASSERT_TRUE(plan) << why;
  // Another step's frequency: the next one but where that lies on a
  // harmonic of the left (here the first step's, 215 Hz, is 15 Hz from
  // 100 Hz's second), and the last step's the one before.
  const std::int32_t right[] = {464, 464, 1000, 2154, 4642, 10000, 4642};
  ASSERT_EQ(plan->steps.size(), std::size(right));
  for (std::size_t k = 0; k < plan->steps.size(); ++k) EXPECT_EQ(plan->steps[k].rightFrequencyHz, right[k]) << k;
  const Stream played = SweepStream(*plan, 16000.0);
  const Stream captured = WithSilence(Leaking(played, 0.01, 0.001), 700, 500);
  const analysis::SweepResult r = analysis::AnalyseSweep(*plan, {played, {true, true}}, captured);
  EXPECT_EQ(r.alignment.delayFrames, 700);
  for (const analysis::SweepStepResult& s : r.steps) {
    EXPECT_NEAR(s.channels[1].crosstalkDb, -40.0, 0.1) << s.frequencyHz;
    EXPECT_NEAR(s.channels[0].crosstalkDb, -60.0, 0.1) << s.frequencyHz;
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(s.channels[c].gainDb, 0.0, 0.01) << s.frequencyHz << " " << c;
    EXPECT_NE(s.channels[0].frequencyHz, s.channels[1].frequencyHz);
  }
  EXPECT_LT(r.response[0].flatnessDb, 0.02);
  EXPECT_LT(r.response[1].flatnessDb, 0.02);

  // Without it, both channels play the step's frequency and no crosstalk is measured.
  const auto same = analysis::PlanSweep({100, 10000, 7}, 44100, why);
  ASSERT_TRUE(same) << why;
  const Stream together = SweepStream(*same, 16000.0);
  const analysis::SweepResult plain =
      analysis::AnalyseSweep(*same, {together, {true, true}}, WithSilence(Leaking(together, 0.01, 0.001), 700, 500));
  for (const analysis::SweepStepResult& s : plain.steps)
    for (int c = 0; c < 2; ++c) EXPECT_TRUE(std::isnan(s.channels[c].crosstalkDb)) << s.frequencyHz;
}

namespace {

// A channel's own second harmonic, `db` below its tone: x + a x^2.
Stream Distorted(const Stream& s, double db, double peak) {
  const double a = 2.0 * peak * std::pow(10.0, db / 20.0) / (peak * peak);
  Stream out = s;
  for (std::int16_t& sample : out) sample = static_cast<std::int16_t>(std::lround(sample + a * sample * sample));
  return out;
}

}  // namespace

// A channel's own distortion is never read as the other's tone in it: the
// right channel's tone keeps clear of the left's harmonics (and the left's
// of the right's), and a sweep whose steps are all harmonics of each other
// (octaves) is refused for --crosstalk.
TEST(SweepAnalysis, ACrosstalkSweepKeepsEachChannelsHarmonicsApartFromTheOthersTone) {
  std::string why;
  const auto plan = analysis::PlanSweep({100, 10000, 7, true}, 44100, why);
  ASSERT_TRUE(plan) << why;
  const Stream played = SweepStream(*plan, 16000.0);
  const Stream captured = WithSilence(Distorted(played, -60.0, 16000.0), 700, 500);
  const analysis::SweepResult r = analysis::AnalyseSweep(*plan, {played, {true, true}}, captured);
  for (const analysis::SweepStepResult& s : r.steps)
    for (int c = 0; c < 2; ++c) {
      EXPECT_LT(s.channels[c].crosstalkDb, -100.0) << s.frequencyHz << " " << c;
      if (s.channels[c].frequencyHz * 2 < 20000) {
        EXPECT_NEAR(s.channels[c].thdDb, -60.0, 0.5) << s.frequencyHz << " " << c;
      }
    }
  EXPECT_FALSE(analysis::PlanSweep({125, 8000, 7, true}, 44100, why));
  EXPECT_NE(why.find("clear of the harmonics of"), std::string::npos) << why;
  EXPECT_TRUE(analysis::PlanSweep({125, 8000, 7}, 44100, why)) << why;
}
