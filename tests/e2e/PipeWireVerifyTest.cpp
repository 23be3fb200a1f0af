// --verify through PipeWire filter-chain sinks whose answer the test
// computes itself: a bq_lowpass on the left (the right passed through a
// mixer at gain 1, bit-exact), and a convolver with a Dirac impulse at gain
// -1 on both channels (an inversion; the mixer's gain cannot go below 0). PipeWire 0.3.65's bq_* builtins follow Web Audio's
// BiquadFilterNode, not RBJ's cookbook: for bq_lowpass "Q" is a resonance in
// dB, and the coefficients are kept as floats. The capture is the pipe
// sink's own monitor, so what is measured is the sink's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/PipeWireStack.h"
#include "support/Process.h"
#include "support/VerifyJson.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

constexpr double kRate = 44100.0;

// Web Audio's low-pass (as PipeWire's biquad.c has it): cutoff as a
// fraction of Nyquist, resonance in dB, coefficients rounded to float.
struct Biquad {
  double b0, b1, b2, a1, a2;
  std::complex<double> Response(double hz) const {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / kRate), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
  }
};

Biquad WebAudioLowPass(double hz, double resonanceDb) {
  const double cutoff = hz / (kRate / 2.0);
  const double g = std::pow(10.0, 0.05 * resonanceDb);
  const double d = std::sqrt((4.0 - std::sqrt(16.0 - 16.0 / (g * g))) / 2.0);
  const double theta = M_PI * cutoff;
  const double sn = 0.5 * d * std::sin(theta);
  const double beta = 0.5 * (1.0 - sn) / (1.0 + sn);
  const double gamma = (0.5 + beta) * std::cos(theta);
  const double alpha = 0.25 * (0.5 + beta - gamma);
  const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  return {f(2.0 * alpha), f(4.0 * alpha), f(2.0 * alpha), f(-2.0 * gamma), f(2.0 * beta)};
}

double Db(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }
double Degrees(std::complex<double> h) { return std::arg(h) * 180.0 / M_PI; }
double AngleBetween(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

struct Finished {
  int status = -1;
  std::string out, err;
};

std::string Contents(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}


std::string After(const std::string& json, const std::string& key, std::size_t from = 0) {
  const std::size_t at = json.find("\"" + key + "\"", from);
  return at == std::string::npos ? std::string() : json.substr(at);
}


// The played frames a reported loss may have spoilt (see VerifyTest).
struct Loss {
  double from, to;
};
std::vector<Loss> ReportedLosses(const std::string& err) {
  std::vector<Loss> losses;
  for (const std::string& line : LinesWith(err, "dropout at ")) {
    const double at = std::atof(line.c_str() + line.find("dropout at ") + 11) * kRate;
    const std::size_t open = line.find(" ms (");
    const double frames = open == std::string::npos ? kRate : std::atof(line.c_str() + open + 5);
    losses.push_back({at - kRate / 2.0, at + 2.0 * frames + kRate / 2.0});
  }
  return losses;
}
bool StepHit(const std::string& step, const std::vector<Loss>& losses) {
  const double from = JsonNumber(step, "start_frame"), to = from + JsonNumber(step, "frames");
  for (const Loss& loss : losses)
    if (loss.from < to && loss.to > from) return true;
  return false;
}

// A filter-chain sink feeding the pipe sink, as its own PipeWire process.
const char* kLowPassGraph = R"(
        nodes = [
          { type = builtin name = lp label = bq_lowpass control = { "Freq" = 2000.0 "Q" = 0.7071 } }
          { type = builtin name = pass label = mixer control = { "Gain 1" = 1.0 } }
        ]
        inputs = [ "lp:In" "pass:In 1" ]
        outputs = [ "lp:Out" "pass:Out" ])";
const char* kInvertingGraph = R"(
        nodes = [
          { type = builtin name = negL label = convolver config = { filename = "/dirac" gain = -1.0 } }
          { type = builtin name = negR label = convolver config = { filename = "/dirac" gain = -1.0 } }
        ]
        inputs = [ "negL:In" "negR:In" ]
        outputs = [ "negL:Out" "negR:Out" ])";

class PipeWireVerifyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    stack_ = std::make_unique<PipeWireStack>();
    drain_ = std::make_unique<FifoRecorder>(stack_->FifoPath());
    char dir[] = "/tmp/siggen-pwverify-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    chainDir_ = dir;
    chains_.push_back(StartChain("lowpass", kLowPassGraph));
    chains_.push_back(StartChain("inverting", kInvertingGraph));
  }
  static void TearDownTestSuite() {
    chains_.clear();
    drain_.reset();
    stack_.reset();
    fs::remove_all(chainDir_);
  }

  static Process StartChain(const std::string& name, const char* graph) {
    const fs::path conf = chainDir_ / (name + ".conf");
    std::ofstream(conf) << "context.spa-libs = {\n  audio.convert.* = audioconvert/libspa-audioconvert\n"
                           "  support.* = support/libspa-support\n}\n"
                           "context.modules = [\n"
                           "  { name = libpipewire-module-rt flags = [ ifexists nofail ] }\n"
                           "  { name = libpipewire-module-protocol-native }\n"
                           "  { name = libpipewire-module-client-node }\n"
                           "  { name = libpipewire-module-adapter }\n"
                           "  { name = libpipewire-module-filter-chain\n    args = {\n"
                           "      node.description = \"" << name << "\"\n"
                        << "      filter.graph = {" << graph << "\n      }\n"
                        << "      audio.channels = 2\n      audio.position = [ FL FR ]\n"
                           "      capture.props = { node.name = \"" << name
                        << "\" media.class = Audio/Sink audio.rate = 44100 }\n"
                           "      playback.props = { node.name = \"" << name
                        << ".out\" node.passive = true target.object = \"pipe\" audio.rate = 44100 }\n"
                           "    }\n  }\n]\n";
    Process chain({"pipewire", "-c", conf.string()}, (chainDir_ / (name + ".log")).string());
    // Up once the pulse server lists its sink.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (RunAndCapture({"pactl", "list", "short", "sinks"}).find(name + "\t") != std::string::npos) return chain;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the filter chain " << name << " did not start; see " << chainDir_;
    return chain;
  }

  void SetUp() override {
    char dir[] = "/tmp/siggen-pwverify-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  Finished Verify(const std::vector<std::string>& args) {
    std::string command = "'" SIGGEN_APP_PATH "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " > '" + (dir_ / "out").string() + "' 2> '" + (dir_ / "err").string() + "'";
    Process program({"sh", "-c", command});
    const std::optional<int> status = program.Wait(90s);
    return {status.value_or(-1), Contents(dir_ / "out"), Contents(dir_ / "err")};
  }

  // A busy machine may lose sound on the way, which the program reports:
  // the run is tried again, up to three times, for one without a loss.
  Finished VerifyWithoutLoss(const std::vector<std::string>& args) {
    Finished run;
    for (int attempt = 0; attempt < 3; ++attempt) {
      run = Verify(args);
      if (ReportedLosses(run.err).empty()) break;
    }
    return run;
  }

  static inline std::unique_ptr<PipeWireStack> stack_;
  static inline std::unique_ptr<FifoRecorder> drain_;
  static inline fs::path chainDir_;
  static inline std::vector<Process> chains_;
  fs::path dir_;
};

const Biquad kLowPass = WebAudioLowPass(2000.0, 0.7071);

TEST_F(PipeWireVerifyTest, TheFormulaGivesTheFiguresKnownAt997Hz) {
  // At 997 Hz this low-pass gives +0.606 dB and -36.05 degrees (RBJ's
  // cookbook would give -0.255 dB and -42.9): the formula is Web Audio's.
  EXPECT_NEAR(Db(kLowPass.Response(997.0)), 0.606, 0.001);
  EXPECT_NEAR(Degrees(kLowPass.Response(997.0)), -36.05, 0.01);
}

TEST_F(PipeWireVerifyTest, ALowPassOnTheLeftIsItsGainAndPhaseAtTheTone) {
  const Finished run = Verify({"--verify", "-d", "3", "-l", "sine,997,20000", "-r", "sine,1499,16000", "-D",
                               "lowpass", "--capture", "pipe.monitor", "--json"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string analog = After(run.out, "analog");
  const std::string left = After(analog, "left"), right = After(analog, "right");
  EXPECT_EQ(After(left, "carries").rfind("\"carries\": \"left\"", 0), 0u) << left.substr(0, 200);
  EXPECT_NEAR(JsonNumber(left, "gain_db"), Db(kLowPass.Response(997.0)), 0.01) << left.substr(0, 300);
  EXPECT_NEAR(JsonNumber(left, "phase_deg"), Degrees(kLowPass.Response(997.0)), 0.5) << left.substr(0, 300);
  EXPECT_NEAR(JsonNumber(right, "gain_db"), 0.0, 0.001) << right.substr(0, 300);
  EXPECT_NEAR(JsonNumber(right, "phase_deg"), 0.0, 0.05) << right.substr(0, 300);
}

// Every step: the left as the formula says (a negative phase is a lag),
// the right bit for bit.
TEST_F(PipeWireVerifyTest, ASweepThroughTheLowPassFollowsItsFormulaAtEveryStep) {
  const Finished run =
      VerifyWithoutLoss({"--verify", "--sweep", "-D", "lowpass", "--capture", "pipe.monitor", "--json"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The right comes back bit for bit, so each step is found again after a
  // loss: only the steps a loss falls in are not judged.
  const std::vector<Loss> losses = ReportedLosses(run.err);
  const std::vector<std::string> steps = SweepSteps(run.out);
  ASSERT_EQ(steps.size(), 31u) << run.out;
  int judged = 0;
  for (const std::string& step : steps) {
    if (StepHit(step, losses)) continue;
    ++judged;
    const double hz = JsonNumber(step, "frequency_hz");
    const std::complex<double> h = kLowPass.Response(hz);
    const bool passes = Db(h) > -40.0;  // further down, the tone is a few LSB and rounding counts
    const std::string left = After(step, "left"), right = After(step, "right");
    EXPECT_NEAR(JsonNumber(left, "gain_db"), Db(h), passes ? 0.01 : 0.1) << hz << " Hz";
    EXPECT_LE(AngleBetween(JsonNumber(left, "phase_deg"), Degrees(h)), passes ? 0.5 : 2.0) << hz << " Hz";
    EXPECT_EQ(JsonNumber(right, "samples_matching"), JsonNumber(step, "frames")) << hz << " Hz: " << right;
    EXPECT_NEAR(JsonNumber(right, "gain_db"), 0.0, 1e-9) << hz << " Hz";
  }
  EXPECT_GE(judged, 31 - 3 * static_cast<int>(losses.size())) << run.err;
  // The response's own figures: 67 dB down at 20 kHz on the left; flat on
  // the right.
  if (losses.empty()) {
    const std::string response = After(run.out, "response");
    EXPECT_GT(JsonNumber(After(response, "left"), "flatness_db"), 60.0);
    EXPECT_NEAR(JsonNumber(After(response, "right"), "flatness_db"), 0.0, 1e-9);
  }
}

TEST_F(PipeWireVerifyTest, AnInvertingChainIsFlatAtHalfATurnAtEveryStep) {
  const Finished run = VerifyWithoutLoss({"--verify", "--sweep", "20:20000:16", "-D", "inverting", "--capture",
                                          "pipe.monitor", "--json", "--response-within", "0.001"});
  // Nothing of an inverted stream is found bit for bit: after a loss its
  // steps cannot be placed again, and the delay is the whole run's.
  if (!ReportedLosses(run.err).empty()) GTEST_SKIP() << "the machine lost sound in every attempt: " << run.err;
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> steps = SweepSteps(run.out);
  ASSERT_EQ(steps.size(), 16u) << run.out;
  for (const std::string& step : steps) {
    for (const char* channel : {"left", "right"}) {
      const std::string figures = After(step, channel);
      EXPECT_NEAR(JsonNumber(figures, "gain_db"), 0.0, 0.001) << step << run.err;
      EXPECT_LE(AngleBetween(JsonNumber(figures, "phase_deg"), 180.0), 0.5) << step << run.err;
    }
  }
}

}  // namespace

namespace {

// The frames the pipe sink wrote in each cycle from frame `from` to frame
// `to`: it writes a cycle at a time, so the reads that follow each other
// within a few milliseconds are one cycle's (a reader that woke in the
// middle of a write reads the rest at once).
std::vector<std::size_t> CycleFrames(const std::vector<FifoRecorder::Arrival>& arrivals, std::size_t from,
                                     std::size_t to) {
  std::vector<std::size_t> cycles;
  std::size_t before = 0;
  std::chrono::steady_clock::time_point last{};
  for (const auto& [frames, when] : arrivals) {
    if (frames > from && frames <= to) {
      if (!cycles.empty() && when - last < 5ms)
        cycles.back() += frames - before;
      else
        cycles.push_back(frames - before);
    }
    before = frames;
    last = when;
  }
  return cycles;
}

}  // namespace

// While it verifies, the program's capture asks for the period its
// playback does, so the graph keeps the long period playback needs to
// ride out a busy machine: a graph allowed 8192 frames runs 8192, where a
// capture asking for less would hold the playback beside it to that.
TEST(PipeWireVerifyPeriod, TheGraphRunsPlaybacksPeriodWhileVerifying) {
  PipeWireGraph graph;
  graph.maxQuantum = 8192;
  PipeWireStack stack(graph);
  FifoRecorder drain(stack.FifoPath());
  char dir[] = "/tmp/siggen-pwperiod-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path out = fs::path(dir) / "out";
  Process program({"sh", "-c", "'" SIGGEN_APP_PATH "' --verify -d 4 --expect none > '" + out.string() + "' 2>&1"});
  const std::size_t start = drain.WaitForSound(10s);
  ASSERT_NE(start, SIZE_MAX);
  EXPECT_TRUE(program.Wait(30s).has_value());
  // The middle two seconds of the four played.
  std::vector<std::size_t> cycles = CycleFrames(drain.Arrivals(), start + 44100, start + 3 * 44100);
  ASSERT_GE(cycles.size(), 5u) << Contents(out);
  std::sort(cycles.begin(), cycles.end());
  // A busy machine's reader may take two cycles at once, never half of one.
  EXPECT_GE(cycles[cycles.size() / 2], 8192u - 64u) << "median of " << cycles.size() << " cycles; " << Contents(out);
  fs::remove_all(dir);
}
