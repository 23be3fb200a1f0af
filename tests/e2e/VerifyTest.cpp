// --verify on a private PulseAudio server, over loops whose answer is
// known: the monitor of the pipe sink (bit-exact), the sink's volume at
// -6.02 dB (that gain), a remapped sink whose channels are swapped (the
// swap), a sink at 48000 Hz (resampled, the frequency still right), a
// source that only ever gives silence, and bad input.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PictureCheck.h"
#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/OfflineSignal.h"
#include "support/Process.h"
#include "support/VerifyJson.h"
#include "support/PulseServer.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

struct Finished {
  int status = -1;
  std::string out, err;
};

std::string Contents(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// A number that follows `key` in JSON text (`"key": 1.5`); NaN when absent.

class VerifyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<PulseServer>();
    // The pipe sink plays only while its FIFO is read.
    drain_ = std::make_unique<FifoRecorder>(server_->FifoPath());
  }
  static void TearDownTestSuite() {
    drain_.reset();
    server_.reset();
  }
  void SetUp() override {
    unsetenv("DISPLAY");
    char dir[] = "/tmp/siggen-verify-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The program with `args`, to its end; stdout and stderr apart.
  Finished Verify(const std::vector<std::string>& args) {
    std::string command = Quoted(SIGGEN_APP_PATH);
    for (const std::string& a : args) command += " " + Quoted(a);
    command += " > " + Quoted((dir_ / "out").string()) + " 2> " + Quoted((dir_ / "err").string());
    Process program({"sh", "-c", command});
    const std::optional<int> status = program.Wait(60s);
    return {status.value_or(-1), Contents(dir_ / "out"), Contents(dir_ / "err")};
  }
  static void Pactl(const std::vector<std::string>& args) {
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), args.begin(), args.end());
    int code = -1;
    RunAndCapture(command, 10s, &code);
    ASSERT_EQ(code, 0) << "pactl " << args.front();
  }

  static inline std::unique_ptr<PulseServer> server_;
  static inline std::unique_ptr<FifoRecorder> drain_;
  fs::path dir_;
};

const std::vector<std::string> kTwoTones = {"-l", "sine,997,20000", "-r", "sine,1499,16000"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(VerifyTest, AMonitorLoopIsBitExact) {
  const Finished run = Verify(With({"--verify", "-d", "3"}, kTwoTones));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("bit-exact"), std::string::npos) << run.out;

  const Finished json = Verify(With({"--verify", "-d", "3", "--json"}, kTwoTones));
  EXPECT_EQ(json.status, 0) << json.out << json.err;
  EXPECT_NE(json.out.find("\"exact\": true"), std::string::npos) << json.out;
  EXPECT_NEAR(JsonNumber(json.out, "frames_compared"), 3 * 44100, 44100 * 0.1) << json.out;
}

TEST_F(VerifyTest, ASinkAtMinusSixDecibelsIsThatGainAndNotExact) {
  Pactl({"set-sink-volume", "pipe", "-6.02dB"});
  const Finished run = Verify(With({"--verify", "-d", "3", "--json"}, kTwoTones));
  Pactl({"set-sink-volume", "pipe", "100%"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.out.find("\"exact\": false"), std::string::npos) << run.out;
  const std::size_t gain = run.out.find("\"gain\"");
  ASSERT_NE(gain, std::string::npos) << run.out;
  EXPECT_NEAR(JsonNumber(run.out.substr(gain), "value"), -6.02, 0.05) << run.out;
}

TEST_F(VerifyTest, ASwappedSinkIsFoundSwapped) {
  Pactl({"load-module", "module-remap-sink", "sink_name=swapped", "master=pipe", "channels=2",
         "master_channel_map=front-right,front-left", "channel_map=front-left,front-right", "remix=no"});
  const Finished run = Verify(With({"--verify", "-d", "3", "-D", "swapped", "--capture", "pipe.monitor", "--expect",
                               "exact", "--json"},
                              kTwoTones));
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.out.find("\"swapped\""), std::string::npos) << run.out;
}

// A stall of the program long enough to lose sound (PulseAudio's buffers
// cover some 400 ms): the verdict finds the silence the sink played in its
// place, where it was and as long as the program reported it.
TEST_F(VerifyTest, AStallThatLosesSoundIsLocatedInTheVerdict) {
  std::string command = Quoted(SIGGEN_APP_PATH) + " --verify -d 5 --json";
  for (const std::string& a : kTwoTones) command += " " + Quoted(a);
  command = "exec " + command + " > " + Quoted((dir_ / "out").string()) + " 2> " + Quoted((dir_ / "err").string());
  const std::size_t before = drain_->FrameCount();
  Process program({"sh", "-c", command});
  // A second of the run heard at the sink, then the program stops.
  std::size_t sounding = kNotFound;
  ASSERT_TRUE(WaitUntil(
      [&] {
        sounding = FirstSoundingFrame(drain_->Samples(), before);
        return sounding != kNotFound;
      },
      10s))
      << "nothing of the run reached the sink";
  ASSERT_TRUE(drain_->WaitForFrames(sounding + 44100, 10s));
  program.Signal(SIGSTOP);
  std::this_thread::sleep_for(800ms);
  program.Signal(SIGCONT);
  const std::optional<int> status = program.Wait(60s);
  const std::string out = Contents(dir_ / "out"), err = Contents(dir_ / "err");
  ASSERT_EQ(status, 4) << out << err;
  // The stall is reported; a busy machine may add a dropout of its own,
  // so the verdict's stretch is held to the longest report.
  const std::vector<std::string> dropouts = LinesWith(err, "dropout at ");
  ASSERT_GE(dropouts.size(), 1u) << err;
  double reported = 0.0;
  for (const std::string& line : dropouts) {
    const std::size_t framesAt = line.find(" ms (");
    ASSERT_NE(framesAt, std::string::npos) << line;
    reported = std::max(reported, std::atof(line.c_str() + framesAt + 5));
  }
  const std::size_t inserted = out.find("\"kind\": \"inserted\"");
  ASSERT_NE(inserted, std::string::npos) << out;
  std::string finding;
  double longest = 0.0;
  for (std::size_t at = inserted; at != std::string::npos; at = out.find("\"kind\": \"inserted\"", at + 1)) {
    const std::string candidate = out.substr(at, out.find('}', at) - at);
    if (JsonNumber(candidate, "frames") > longest) {
      longest = JsonNumber(candidate, "frames");
      finding = candidate;
    }
  }
  EXPECT_NEAR(longest, reported, 1024) << finding << "\n" << err;
  // After the second heard, and before the end of the run.
  const double at = JsonNumber(finding, "played_frame");
  EXPECT_GT(at, 44100) << finding;
  EXPECT_LT(at, 4 * 44100) << finding;
  EXPECT_NE(finding.find("silence"), std::string::npos) << finding;
}

// A source that gives only silence, and one that gives nothing at all
// (suspended): the device is at fault, not the signal, and nothing waits
// for it beyond the run.
TEST_F(VerifyTest, ACaptureWithNothingInItIsADeviceFailure) {
  Pactl({"load-module", "module-null-source", "source_name=quiet"});
  Pactl({"load-module", "module-null-source", "source_name=still"});
  Pactl({"suspend-source", "still", "1"});
  const struct {
    const char* source;
    const char* says;
  } cases[] = {{"quiet", "the capture holds nothing but silence"}, {"still", "the capture delivered nothing"}};
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const Finished run = Verify(With({"--verify", "-d", "1", "--capture", c.source}, kTwoTones));
    EXPECT_EQ(run.status, 1) << c.source << ": " << run.out << run.err;
    EXPECT_EQ(LinesWith(run.err, std::string("signal-generator: ") + c.says).size(), 1u) << run.err;
    EXPECT_TRUE(run.out.empty()) << "no verdict on nothing: " << run.out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
}

// -L lists the capture sources after the outputs, each marked so.
TEST_F(VerifyTest, ListsTheCaptureSourcesAfterTheOutputs) {
  const Finished run = Verify({"-L"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t output = run.out.find("pipe\n");
  const std::size_t monitor = run.out.find("pipe.monitor\n");
  ASSERT_NE(output, std::string::npos) << run.out;
  ASSERT_NE(monitor, std::string::npos) << run.out;
  EXPECT_LT(output, monitor) << run.out;
  const std::size_t line = monitor + std::string("pipe.monitor\n").size();
  const std::string description = run.out.substr(line, run.out.find('\n', line) - line);
  EXPECT_EQ(description.rfind("    ", 0), 0u) << description;
  EXPECT_NE(description.find("(PulseAudio, capture"), std::string::npos) << description;
}

TEST_F(VerifyTest, BadInputIsOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {{"--verify", "--capture", "no-such-source"}, "--capture"},
      {{"--capture", "pipe.monitor"}, "--capture"},
      {{"--verify", "--max-thdn", "loud"}, "--max-thdn"},
      {{"--verify", "--level-within", "-1"}, "--level-within"},
      {{"--verify", "--expect", "close"}, "--expect"},
      {{"--verify", "-o", "x.wav", "-d", "1"}, "--verify"},
      {{"--verify", "-d", "301"}, "--duration"},
      {{"--verify", "-f", "s24"}, "--format"},
      {{"--verify", "--sweep", "5:100:3"}, "--sweep"},
      {{"--verify", "--sweep", "20:20000:0"}, "--sweep"},
      {{"--verify", "--plot", "picture.jpeg"}, "--plot"},
      {{"--verify", "--plot", "/no/such/folder/picture.svg"}, "--plot"},
      {{"--verify", "--sweep", "--plot", "/proc/picture.png"}, "--plot"},
      {{"--verify", "--plot", "/tmp"}, "--plot"},
      {{"--verify", "--json", "-L"}, "--list-devices"},
      {{"--verify", "-l", "silence", "-r", "sine,1000,0"}, "--verify"},
  };
  for (const Case& c : cases) {
    const std::size_t before = drain_->FrameCount();
    const Finished run = Verify(c.args);
    EXPECT_EQ(run.status, 2) << c.named << ": " << run.err;
    EXPECT_EQ(run.err.rfind("signal-generator: " + c.named + ":", 0), 0u) << run.err;
    EXPECT_EQ(LinesWith(run.err, "signal-generator").size(), 1u) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Refused before anything played.
    EXPECT_EQ(FirstSoundingFrame(drain_->Samples(), before), kNotFound) << c.named;
  }
}

// The steps' figures in a sweep's JSON: each step's object, in order.

// Where in the run the program told of lost sound ("dropout at 14.667 s
// into the run: 68.9 ms (3039 frames) lost"), as played frames at 44100 Hz:
// from a little before (the report's time is the device's, a buffer or two
// from the stream's place) to the loss's end and as much again.
struct Loss {
  double from, to;
};
std::vector<Loss> ReportedLosses(const std::string& err) {
  std::vector<Loss> losses;
  for (const std::string& line : LinesWith(err, "dropout at ")) {
    const double at = std::atof(line.c_str() + line.find("dropout at ") + 11) * 44100.0;
    const std::size_t open = line.find(" ms (");
    const double frames = open == std::string::npos ? 44100.0 : std::atof(line.c_str() + open + 5);
    losses.push_back({at - 22050.0, at + 2.0 * frames + 22050.0});
  }
  return losses;
}

bool StepHit(const std::string& step, const std::vector<Loss>& losses) {
  const double from = JsonNumber(step, "start_frame"), to = from + JsonNumber(step, "frames");
  for (const Loss& loss : losses)
    if (loss.from < to && loss.to > from) return true;
  return false;
}

double ChannelFigure(const std::string& step, const char* channel, const char* key) {
  return JsonNumber(step.substr(step.find(std::string("\"") + channel + "\"")), key);
}

// Every step of a sweep through the monitor comes back bit for bit, and
// the response is flat: the samples are the program's own. A busy machine
// may lose sound on the way, which the program reports; only the steps the
// loss falls in are then spoilt (each later one is found again).
TEST_F(VerifyTest, AMonitorLoopSweepIsBitExactAtEveryStepAndFlat) {
  const Finished run = Verify({"--verify", "--sweep", "20:20000:31", "--json", "--response-within", "0.001"});
  const std::vector<Loss> losses = ReportedLosses(run.err);
  if (losses.empty()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  const std::vector<std::string> steps = SweepSteps(run.out);
  ASSERT_EQ(steps.size(), 31u) << run.out << run.err;
  EXPECT_EQ(JsonNumber(steps.front(), "frequency_hz"), 20.0);
  EXPECT_EQ(JsonNumber(steps.back(), "frequency_hz"), 20000.0);
  int checked = 0;
  for (const std::string& step : steps) {
    if (StepHit(step, losses)) continue;
    ++checked;
    EXPECT_NE(step.find("\"exact\": true"), std::string::npos) << step;
    EXPECT_EQ(step.find("\"exact\": false"), std::string::npos) << step;
    EXPECT_EQ(JsonNumber(step, "frames_matching"), JsonNumber(step, "frames")) << step;
    for (const char* channel : {"left", "right"})
      EXPECT_LE(std::abs(ChannelFigure(step, channel, "gain_db")), 0.001) << channel << ": " << step;
  }
  EXPECT_GE(checked, 28) << run.err;
  if (losses.empty()) {
    for (const char* channel : {"\"left\": {\n      \"measured\"", "\"right\": {\n      \"measured\""}) {
      const std::size_t at = run.out.find(channel, run.out.find("\"response\""));
      ASSERT_NE(at, std::string::npos) << run.out;
      EXPECT_LE(JsonNumber(run.out.substr(at), "flatness_db"), 0.001) << run.out.substr(at, 300);
    }
  }
  // The table says the same.
  const Finished table = Verify({"--verify", "--sweep", "100:10000:3"});
  if (ReportedLosses(table.err).empty()) {
    EXPECT_EQ(table.status, 0) << table.out << table.err;
    EXPECT_EQ(LinesWith(table.out, "digital   every step bit-exact").size(), 1u) << table.out;
  }
}

// A sink that runs at 48000 Hz: the server resamples the stream there and
// the monitor back, so the samples cannot be the program's; the tone is.
class VerifyAt48000Test : public VerifyTest {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<PulseServer>(PipeSinkFormat{"s16le", 48000});
    drain_ = std::make_unique<FifoRecorder>(server_->FifoPath());
  }
};

TEST_F(VerifyAt48000Test, ASinkAtAnotherRateIsFoundResampledWithTheFrequencyRight) {
  const Finished run = Verify(With({"--verify", "-d", "3", "--json", "--frequency-within", "0.05"}, kTwoTones));
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.out.find("\"resampled\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"exact\": false"), std::string::npos) << run.out;
  // The frequency check passes: only exactness fails.
  const std::size_t check = run.out.find("\"frequency within\"");
  ASSERT_NE(check, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"passed\": true", check), std::string::npos) << run.out;

  // The table says it once, with one meaning: capture frames per played
  // frame, about 1 for a loop resampled there and back.
  const Finished table = Verify(With({"--verify", "-d", "3"}, kTwoTones));
  const std::vector<std::string> resampled = LinesWith(table.out, "resampled: ");
  ASSERT_EQ(resampled.size(), 1u) << table.out;
  EXPECT_NE(resampled[0].find("resampled: 1.0000"), std::string::npos) << resampled[0];
  EXPECT_NE(resampled[0].find("the server plays 48000 Hz"), std::string::npos) << resampled[0];
  EXPECT_TRUE(LinesWith(table.out, "rate ratio").empty()) << table.out;
}

// A crosstalk sweep through the monitor: the right channel a step ahead,
// every step still bit-exact, and each channel's share of the other at the
// floor of 16-bit rounding (nothing of it at all: -inf, which JSON writes
// as null, or far below).
TEST_F(VerifyTest, AMonitorLoopCrosstalkSweepKeepsTheChannelsApart) {
  const Finished run = Verify({"--verify", "--sweep", "100:10000:4", "--crosstalk", "--json"});
  const std::vector<Loss> losses = ReportedLosses(run.err);
  if (losses.empty()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  const std::vector<std::string> steps = SweepSteps(run.out);
  ASSERT_EQ(steps.size(), 4u) << run.out << run.err;
  const double rightHz[] = {464, 2154, 10000, 2154};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    EXPECT_EQ(ChannelFigure(steps[k], "right", "frequency_hz"), rightHz[k]) << steps[k];
    if (StepHit(steps[k], losses)) continue;
    EXPECT_NE(steps[k].find("\"exact\": true"), std::string::npos) << steps[k];
    for (const char* channel : {"left", "right"}) {
      const std::string figures = steps[k].substr(steps[k].find(std::string("\"") + channel + "\""));
      const std::size_t key = figures.find("\"crosstalk_db\": ");
      ASSERT_NE(key, std::string::npos) << figures;
      if (figures.compare(key + 16, 4, "null") == 0) continue;
      EXPECT_LT(ChannelFigure(steps[k], channel, "crosstalk_db"), -100.0) << channel << ": " << steps[k];
    }
  }
}

// Resampled there and back, a sweep is exact nowhere, yet flat: PulseAudio's
// default resampler (speex-float-1) within 0.1 dB to 12.6 kHz, falling
// off above (here -0.6 dB at 15.9 kHz, -22 dB at 20 kHz); soxr-vhq within
// 0.1 dB to 20 kHz.
TEST_F(VerifyAt48000Test, AResampledSweepIsFlatWithinATenthOfADecibelBelowTheResamplersEdge) {
  const Finished exact = Verify({"--verify", "--sweep", "100:10000:3", "--json"});
  EXPECT_EQ(exact.status, 4) << exact.out << exact.err;
  EXPECT_NE(exact.out.find("\"steps_exact\": 0"), std::string::npos) << exact.out;
  const Finished run =
      Verify({"--verify", "--sweep", "20:12600:25", "--expect", "none", "--response-within", "0.1", "--json"});
  const std::vector<std::string> steps = SweepSteps(run.out);
  ASSERT_EQ(steps.size(), 25u) << run.out << run.err;
  // A resampled capture is not found again after a loss the program told of.
  const std::vector<Loss> losses = ReportedLosses(run.err);
  if (losses.empty()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  for (std::size_t k = 0; k < steps.size() && !StepHit(steps[k], losses); ++k)
    for (const char* channel : {"left", "right"})
      EXPECT_LE(std::abs(ChannelFigure(steps[k], channel, "gain_db")), 0.1) << channel << ": " << steps[k];
  // And the edge is found: the whole band is not within 0.1 dB.
  const Finished band = Verify({"--verify", "--sweep", "1000:20000:4", "--expect", "none", "--response-within", "0.1"});
  EXPECT_EQ(band.status, 4) << band.out << band.err;
}

class VerifyThroughSoxrTest : public VerifyTest {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<PulseServer>(PipeSinkFormat{"s16le", 48000}, "soxr-vhq");
    drain_ = std::make_unique<FifoRecorder>(server_->FifoPath());
  }
};

// --plot writes its picture after the report, with no word of Qt's on
// stderr and no display.
TEST_F(VerifyTest, PlotsTheRunIntoTheFileNamed) {
  const std::string tone = (dir_ / "tone.png").string(), sweep = (dir_ / "sweep.svg").string();
  const Finished toneRun = Verify(With({"--verify", "-d", "2", "--plot", tone}, kTwoTones));
  EXPECT_EQ(toneRun.status, 0) << toneRun.out << toneRun.err;
  if (ReportedLosses(toneRun.err).empty()) {
    EXPECT_EQ(toneRun.err, "");
  }
  const plottest::PngFacts png = plottest::ReadPng(tone);
  ASSERT_TRUE(png.loaded) << tone;
  EXPECT_GT(png.leftPixels, 100);
  EXPECT_GT(png.rightPixels, 100);

  const Finished sweepRun = Verify({"--verify", "--sweep", "100:10000:5", "--plot", sweep, "--json"});
  EXPECT_NE(sweepRun.out.find("\"steps\": ["), std::string::npos) << sweepRun.out;
  const plottest::SvgFacts svg = plottest::ReadSvg(sweep);
  EXPECT_TRUE(svg.parsed) << svg.error;
  EXPECT_GE(svg.leftCurves, 3);
  EXPECT_GE(svg.rightCurves, 3);
}

// A resampled capture cannot be found again after a loss: the steps from the
// first one the program reported on are not judged, and the run is tried
// again while that leaves fewer than most of them.
TEST_F(VerifyThroughSoxrTest, AResampledSweepIsFlatWithinATenthOfADecibelTo20kHz) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Finished run = Verify({"--verify", "--sweep", "--expect", "none", "--response-within", "0.1", "--json"});
    const std::vector<Loss> losses = ReportedLosses(run.err);
    const std::vector<std::string> steps = SweepSteps(run.out);
    ASSERT_EQ(steps.size(), 31u) << run.out << run.err;
    EXPECT_NE(run.out.find("\"steps_exact\": 0"), std::string::npos) << run.out;
    if (losses.empty()) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      return;
    }
    std::size_t judged = 0;
    while (judged < steps.size() && !StepHit(steps[judged], losses)) ++judged;
    for (std::size_t k = 0; k < judged; ++k)
      for (const char* channel : {"left", "right"})
        EXPECT_LE(std::abs(ChannelFigure(steps[k], channel, "gain_db")), 0.1) << channel << ": " << steps[k];
    if (judged >= 24) return;
  }
  GTEST_SKIP() << "the machine lost sound in every attempt";
}

}  // namespace
