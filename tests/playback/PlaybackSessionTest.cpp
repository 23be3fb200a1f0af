// The caller's side of playback against a scripted device: what a run's
// reports become as lines for stderr, told once each, and how a run ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "playback/PlaybackSession.h"
#include "playback/ScriptedWaveOut.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "support/ApplySettings.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedWaveOut;

// Ends a worker on a scripted device, which finishes buffers only when told.
void StopAndDrain(TServiceThread& worker, ScriptedWaveOut& device) {
  worker.Terminate();
  while (!worker.Finished()) {
    device.FinishOldest();
    std::this_thread::sleep_for(1ms);
  }
}

// What the device shows, or what the owner does, at one step of a script.
struct Step {
  enum Kind { Rate, Narrow, Share, Dropout, Tell, NextRun } kind;
  std::uint32_t value = 0;       // Rate: the rate played; Dropout: the frames lost
  const char* format = nullptr;  // Narrow: the narrower format, nullptr for none
};

struct ScriptCase {
  const char* name;
  std::vector<Step> steps;
  // Every line told, in order, a dropout's time into the run written "T".
  std::vector<std::string> lines;
  std::uint64_t dropouts = 0, framesLost = 0;
  std::uint32_t resampledTo = 0;
};
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class PlaybackSessionScript : public testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override {
    testsupport::ApplySettings({{Sine, 1000, 20000}, {Sine, 440, 10000}});
    Ltime = Rtime = 0.0;
  }
  void TearDown() override {
    if (worker_) StopAndDrain(*worker_, device_);
  }
  void StartRun() {
    worker_ = session_.Start();
    writes_ += 2;
    ASSERT_TRUE(device_.WaitForWrites(writes_, 5s));
  }
  // The worker looks at the device after each buffer played, before it
  // writes the next: once that write is in, it has seen what was set.
  void LetTheWorkerLook() {
    device_.FinishOldest();
    ASSERT_TRUE(device_.WaitForWrites(++writes_, 5s));
  }
  void TellInto(std::vector<std::string>& lines) {
    session_.Tell([&lines](const std::string& line) { lines.push_back(WithoutTime(line)); });
  }
  // A dropout's time into the run depends on the machine: written "T".
  static std::string WithoutTime(std::string line) {
    const std::string at = "dropout at ", into = " s into";
    const std::size_t from = line.find(at), to = line.find(into);
    if (from != std::string::npos && to != std::string::npos && to > from)
      line.replace(from + at.size(), to - from - at.size(), "T");
    return line;
  }

  ScriptedWaveOut device_;
  platform::ScopedSoundDriver installed_{device_};
  PlaybackSession session_;
  std::unique_ptr<TServiceThread> worker_;
  std::size_t writes_ = 0;
};

const std::string kAway = "signal-generator: resampled to 48000 Hz by the server\n";
const std::string kOther = "signal-generator: resampled to 96000 Hz by the server\n";
const std::string kBack = "signal-generator: no longer resampled: the server plays 44100 Hz again\n";
const std::string kS16 = "signal-generator: converted to s16 by scripted device\n";
const std::string kMix = "signal-generator: another stream plays into the same output on scripted device: what it plays is a mix\n";

std::string DropoutLine(std::uint64_t frames) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f ms (%llu frames)", 1000.0 * double(frames) / 44100,
                static_cast<unsigned long long>(frames));
  return "signal-generator: dropout at T s into the run: " + std::string(text) + " lost on scripted device\n";
}

TEST_P(PlaybackSessionScript, TellsEachReportOnce) {
  const ScriptCase& c = GetParam();
  StartRun();
  std::vector<std::string> lines;
  for (const Step& step : c.steps) {
    switch (step.kind) {
      case Step::Rate: device_.SetPlayedRate(step.value); LetTheWorkerLook(); break;
      case Step::Narrow: device_.SetNarrowedTo(step.format); LetTheWorkerLook(); break;
      case Step::Share: device_.SetShared(true); LetTheWorkerLook(); break;
      case Step::Dropout: device_.ReportDropout({std::chrono::steady_clock::now(), step.value}); break;
      case Step::Tell: TellInto(lines); break;
      case Step::NextRun:
        StopAndDrain(*worker_, device_);
        TellInto(lines);
        StartRun();
        break;
    }
    if (HasFatalFailure()) return;
  }
  StopAndDrain(*worker_, device_);
  TellInto(lines);
  EXPECT_EQ(lines, c.lines);
  const PlaybackSession::Losses lost = session_.Lost();
  EXPECT_EQ(lost.told, c.dropouts);
  EXPECT_EQ(lost.untold, 0u);
  EXPECT_EQ(lost.framesLost, c.framesLost);
  EXPECT_EQ(session_.ResampledTo(), c.resampledTo);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Reports, PlaybackSessionScript,
    testing::Values(
        ScriptCase{"NothingShownIsNothingTold", {{S::Tell}}, {}},
        // Each change of rate once, however often the owner looks.
        ScriptCase{"ARateChangeIsToldOncePerChange",
                   {{S::Rate, 48000}, {S::Tell}, {S::Tell}, {S::Rate, 96000}, {S::Tell}, {S::Rate, 44100}, {S::Tell}},
                   {kAway, kOther, kBack}, 0, 0, 96000},
        // Away and back between two looks: the rate told is the rate played.
        ScriptCase{"AwayAndBackBetweenLooksIsNoNews",
                   {{S::Rate, 48000}, {S::Rate, 44100}, {S::Tell}}, {}, 0, 0, 48000},
        ScriptCase{"AStackThatCannotTellItsRateSaysNothing", {{S::Rate, 0}, {S::Tell}}, {}},
        // A narrowing reported again after the stack stopped narrowing.
        ScriptCase{"EachNarrowingReportIsToldOnce",
                   {{S::Narrow, 0, "s16"}, {S::Tell}, {S::Tell}, {S::Narrow, 0, nullptr}, {S::Narrow, 0, "s16"}},
                   {kS16, kS16}},
        ScriptCase{"AMixIsToldOnceARun",
                   {{S::Share}, {S::Tell}, {S::Tell}, {S::NextRun}, {S::Tell}},
                   {kMix, kMix}},
        // The next run starts from the stream's own rate again.
        ScriptCase{"EachRunTellsItsOwnResampling",
                   {{S::Rate, 48000}, {S::Tell}, {S::NextRun}, {S::Tell}},
                   {kAway, kAway}, 0, 0, 48000},
        ScriptCase{"ConversionsComeBeforeDropouts",
                   {{S::Dropout, 441}, {S::Rate, 48000}, {S::Share}},
                   {kAway, kMix, DropoutLine(441)}, 1, 441, 48000},
        ScriptCase{"EveryDropoutIsToldAndCounted",
                   {{S::Dropout, 441}, {S::Dropout, 2205}},
                   {DropoutLine(441), DropoutLine(2205)}, 2, 2646}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST(PlaybackSessionSummary, SumsUpTheDropoutsOfTheRunOrSaysNothing) {
  testsupport::ApplySettings({{Sine, 1000, 20000}, {Sine, 440, 10000}});
  struct Case {
    std::vector<std::uint64_t> dropouts;
    std::optional<std::string> summary;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{441}, "signal-generator: 1 dropout, 10.0 ms (441 frames) lost in all\n"},
      {{441, 882}, "signal-generator: 2 dropouts, 30.0 ms (1323 frames) lost in all\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropouts.size());
    ScriptedWaveOut device;
    platform::ScopedSoundDriver installed{device};
    PlaybackSession session;
    const std::unique_ptr<TServiceThread> worker = session.Start();
    ASSERT_TRUE(device.WaitForWrites(2, 5s));
    for (const std::uint64_t frames : c.dropouts) device.ReportDropout({std::chrono::steady_clock::now(), frames});
    StopAndDrain(*worker, device);
    session.Tell([](const std::string&) {});
    EXPECT_EQ(session.LossSummary(), c.summary);
  }
}

// How a run ends, as its owner finds it: at every look, and with the words
// it says.
struct EndCase {
  const char* name;
  platform::WaveResult opens;
  enum Script { Plays, FailsWhilePlaying, CompletesItsFrames } script;
  PlaybackSession::RunState state;
  std::string failureText;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class PlaybackSessionEnd : public testing::TestWithParam<EndCase> {};

TEST_P(PlaybackSessionEnd, IsFoundAndSaidTheSameAtEveryLook) {
  const EndCase& c = GetParam();
  testsupport::ApplySettings({{Sine, 1000, 20000}, {Sine, 440, 10000}});
  ScriptedWaveOut device;
  device.openResult = c.opens;
  platform::ScopedSoundDriver installed{device};
  PlaybackSession session;
  std::optional<std::uint64_t> frames;
  if (c.script == EndCase::CompletesItsFrames) frames = 1000;
  const std::unique_ptr<TServiceThread> worker = session.Start(frames);
  if (c.opens == platform::WaveResult::Ok) {
    ASSERT_TRUE(device.WaitForWrites(1, 5s));
  }
  if (c.script == EndCase::FailsWhilePlaying) device.Fail("it went away");
  if (c.script == EndCase::CompletesItsFrames) {
    device.FinishAll();
    device.FinishDrain();
  }
  if (c.state == PlaybackSession::RunState::Playing) {
    ASSERT_TRUE(device.WaitForWrites(2, 5s));
    EXPECT_EQ(session.Look(*worker), PlaybackSession::RunState::Playing);
    StopAndDrain(*worker, device);
    return;
  }
  ASSERT_TRUE(testsupport::WaitUntil([&] { return session.Look(*worker) != PlaybackSession::RunState::Playing; }, 5s));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return worker->Finished(); }, 5s));
  for (int look = 0; look < 2; ++look) {
    EXPECT_EQ(session.Look(*worker), c.state) << "look " << look;
    EXPECT_EQ(session.FailureText(), c.failureText) << "look " << look;
  }
  // The failure was found by the looks: it is not there to be taken again.
  EXPECT_EQ(session.TakeFailure(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PlaybackSessionEnd,
    testing::Values(
        EndCase{"StillPlaying", platform::WaveResult::Ok, EndCase::Plays, PlaybackSession::RunState::Playing, ""},
        EndCase{"NoDeviceToOpen", platform::WaveResult::NoDevice, EndCase::Plays,
                PlaybackSession::RunState::NotOpened, "no audio output device"},
        EndCase{"DeviceFailsWithItsReason", platform::WaveResult::Ok, EndCase::FailsWhilePlaying,
                PlaybackSession::RunState::Failed, "the audio output device failed: scripted device: it went away"},
        EndCase{"EveryFramePlayedOut", platform::WaveResult::Ok, EndCase::CompletesItsFrames,
                PlaybackSession::RunState::Completed, ""}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The window's way: a failure reported after the user stopped is no news,
// and one reported by a run is told once.
TEST(PlaybackSessionFailure, IsTakenOnceAndNotAfterAStop) {
  testsupport::ApplySettings({{Sine, 1000, 20000}, {Sine, 440, 10000}});
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    ScriptedWaveOut device;
    platform::ScopedSoundDriver installed{device};
    std::atomic<int> nudges{0};
    PlaybackSession session([&nudges] { ++nudges; });
    const std::unique_ptr<TServiceThread> worker = session.Start();
    ASSERT_TRUE(device.WaitForWrites(1, 5s));
    if (stopped) session.Stopped();
    device.Fail("it went away");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return nudges.load() == 1; }, 5s)) << "the owner was not nudged";
    if (stopped) {
      EXPECT_EQ(session.TakeFailure(), std::nullopt);
    } else {
      EXPECT_EQ(session.TakeFailure(), std::optional<std::string>("scripted device: it went away"));
      EXPECT_EQ(session.TakeFailure(), std::nullopt);
    }
  }
}

}  // namespace
