// Capture beside playback, through platform::WaveIn, on private stacks: on
// PulseAudio and on a PipeWire desktop stack, what the default sink plays
// (its monitor) while platform::WaveOut plays a known pattern, found bit
// for bit in the capture; a named source fed from a FIFO; a named sink's
// monitor; unknown sources; and a server killed or frozen under a capture,
// which must fail it or leave its waits bounded, and never hold up Close.
// On plain ALSA: a capture PCM (the file plugin over the null PCM) that
// reads known bytes from a file or a FIFO.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "support/AlsaCapturePcm.h"
#include "support/FifoRecorder.h"
#include "support/PipeWireStack.h"
#include "support/Process.h"
#include "support/PulseModules.h"
#include "support/PulseServer.h"
#include "support/Wait.h"

#if defined(__SANITIZE_THREAD__)
// libpulse recycles its packets through a free list shared by every
// connection in the process, handed over with its own atomics, which
// ThreadSanitizer cannot see inside the uninstrumented library: a packet
// one connection's loop thread has read and freed, received into by
// another's (here playback's and capture's, each on its own thread), is
// reported as a race. Only the receiving function is named, as
// tests/sanitizers/tsan.supp names pa_mutex_lock.
extern "C" const char* __tsan_default_suppressions() { return "race:pa_iochannel_read_with_ancil_data\n"; }
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::WaveResult;

constexpr std::uint32_t kRate = 44100;
const platform::WaveFormat kFormat = platform::PcmFormat(2, kRate);

std::chrono::milliseconds Bound(double seconds) {
  return std::chrono::milliseconds(static_cast<long>(1000 * testsupport::TimeBound(seconds)));
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The played pattern, 16-bit stereo: frame i is (i + 1, a scramble of i),
// so that every frame differs from every other and none is silent; where a
// captured frame belongs in it shows from the frame alone.
std::int16_t PatternRight(std::size_t i) {
  return static_cast<std::int16_t>(((static_cast<std::uint32_t>(i) * 2654435761u) >> 16) | 1u);
}
std::vector<std::int16_t> Pattern(std::size_t frames) {
  std::vector<std::int16_t> samples(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[2 * i] = static_cast<std::int16_t>(i + 1);
    samples[2 * i + 1] = PatternRight(i);
  }
  return samples;
}

// How often an open that a server did not answer in time is asked again.
constexpr int kOpenAttempts = 3;

// Opens a capture on a server that is running, asking again (as
// PatternPlayer does for playback) when it did not answer in time.
WaveResult OpenOnServer(platform::WaveIn& in, const std::string& source, const std::string& output) {
  WaveResult result = in.Open(source, output, kFormat);
  for (int attempt = 1; attempt < kOpenAttempts && result == WaveResult::NoDevice &&
                        in.OpenError().find("in time") != std::string::npos;
       ++attempt)
    result = in.Open(source, output, kFormat);
  return result;
}

// Four buffers of 100 ms, as the worker hands them on.
constexpr std::size_t kBuffers = 4;
constexpr std::size_t kBufferFrames = kRate / 10;
constexpr std::size_t kPatternFrames = kBuffers * kBufferFrames;

// Plays the pattern once through platform::WaveOut on the selected output.
class PatternPlayer {
 public:
  explicit PatternPlayer(std::string output = {}) : output_(std::move(output)), pattern_(Pattern(kPatternFrames)) {}
  ~PatternPlayer() {
    out_.Reset();
    for (platform::WaveHeader& header : headers_) out_.UnprepareHeader(header);
    out_.Close();
  }

  // The time the first buffer was written.
  Clock::time_point Play() {
    // Asked again where the server's answer missed the output's bound: in
    // the sanitizer builds on a busy machine it can (ThreadSanitizer checks
    // each new report from libpulse's internals as it comes, for hundreds
    // of milliseconds, and the capture's connection beside playback's
    // raises some). Playback's open is not what these tests are about.
    WaveResult opened = WaveResult::NoDevice;
    for (int attempt = 0; attempt < kOpenAttempts && opened == WaveResult::NoDevice; ++attempt)
      opened = out_.Open(output_, kFormat, event_);
    EXPECT_EQ(opened, WaveResult::Ok);
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < kBuffers; ++i) {
      headers_[i].data = reinterpret_cast<std::byte*>(pattern_.data() + 2 * i * kBufferFrames);
      headers_[i].bufferLength = static_cast<std::uint32_t>(kBufferFrames * 4);
      EXPECT_EQ(out_.PrepareHeader(headers_[i]), WaveResult::Ok);
      EXPECT_EQ(out_.Write(headers_[i]), WaveResult::Ok);
    }
    out_.StartDrain();
    return start;
  }
  bool Finished() { return out_.Drained() || out_.Failed(); }

 private:
  std::string output_;
  std::vector<std::int16_t> pattern_;
  std::array<platform::WaveHeader, kBuffers> headers_;
  platform::AutoResetEvent event_;
  platform::WaveOut out_;
};

// What a capture delivered, with when each read returned.
struct Capture {
  std::vector<std::int16_t> samples;
  std::vector<std::pair<std::size_t, Clock::time_point>> arrivals;  // frames after a read, when

  std::size_t Frames() const { return samples.size() / 2; }
  // Reads what has arrived, waiting for it at most `wait`.
  void Pump(platform::WaveIn& in, std::chrono::milliseconds wait) {
    in.WaitForFrames(wait);
    std::array<std::int16_t, 2 * 4096> chunk;
    while (const std::size_t n = in.Read(reinterpret_cast<std::byte*>(chunk.data()), 4096)) {
      samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(2 * n));
      arrivals.emplace_back(Frames(), Clock::now());
    }
  }
  Clock::time_point ArrivalOf(std::size_t frame) const {
    for (const auto& [frames, at] : arrivals)
      if (frames > frame) return at;
    return Clock::time_point::max();
  }
  // Whether the pattern's last frame has arrived.
  bool HasPatternEnd() const {
    for (std::size_t i = 0; i < Frames(); ++i)
      if (samples[2 * i] == static_cast<std::int16_t>(kPatternFrames) &&
          samples[2 * i + 1] == PatternRight(kPatternFrames - 1))
        return true;
    return false;
  }
};

// Where the pattern is in a capture: its first frame that was captured
// (those before it were lost at the stream's start), and how the rest
// compares with what was played.
struct Found {
  bool found = false;
  std::size_t atFrame = 0;       // in the capture
  std::size_t patternFrame = 0;  // frames of the pattern missing before it
  std::size_t compared = 0, differing = 0, firstDiffering = 0;
};

Found FindPattern(const Capture& capture) {
  Found found;
  for (std::size_t i = 0; i < capture.Frames() && !found.found; ++i) {
    const std::int16_t left = capture.samples[2 * i];
    if (left >= 1 && static_cast<std::size_t>(left) <= kPatternFrames &&
        capture.samples[2 * i + 1] == PatternRight(static_cast<std::size_t>(left) - 1)) {
      found = {true, i, static_cast<std::size_t>(left) - 1};
    }
  }
  if (!found.found) return found;
  const std::vector<std::int16_t> pattern = Pattern(kPatternFrames);
  for (std::size_t p = found.patternFrame, c = found.atFrame; p < kPatternFrames && c < capture.Frames(); ++p, ++c) {
    ++found.compared;
    if ((capture.samples[2 * c] != pattern[2 * p] || capture.samples[2 * c + 1] != pattern[2 * p + 1]) &&
        found.differing++ == 0)
      found.firstDiffering = p;
  }
  return found;
}

// Captures with `in` while `start` plays the pattern, until its last frame
// has come (or a bound). Without a break reported meanwhile, the pattern
// must have arrived whole and bit-exact after what the stream's start
// lost; records that loss and the round trip. False when the capture did
// report a break: on a busy machine PipeWire's graph may run a cycle
// without the stream, which says nothing of the capture but spoils the
// comparison, so the caller tries again.
bool CapturePattern(platform::WaveIn& in, const std::function<Clock::time_point()>& start, const std::string& what,
                    const testsupport::FifoRecorder* sink) {
  Capture capture;
  capture.Pump(in, 0ms);
  const std::size_t before = capture.Frames();
  const std::uint64_t breaksBefore = in.Overruns();
  const Clock::time_point played = start();
  const Clock::time_point deadline = Clock::now() + Bound(10);
  while (!capture.HasPatternEnd() && Clock::now() < deadline) capture.Pump(in, 50ms);
  if (in.Overruns() != breaksBefore) {
    std::printf("%s: the capture reported a break (%llu frames lost in all); trying again\n", what.c_str(),
                static_cast<unsigned long long>(in.LostFrames()));
    return false;
  }
  const Found found = FindPattern(capture);
  // What the sink itself played, from its FIFO: a failure with the whole
  // pattern there is the capture's, one without it playback's.
  std::string atSink = "the sink's FIFO was not recorded";
  if (sink != nullptr) {
    Capture heard;
    heard.samples = sink->Samples();
    const Found atFifo = FindPattern(heard);
    atSink = !atFifo.found ? "the sink played none of the pattern"
                           : "the sink played " + std::to_string(atFifo.compared - atFifo.differing) + " of " +
                                 std::to_string(kPatternFrames) + " frames of the pattern as they were";
  }
  SCOPED_TRACE(atSink);
  if (!found.found) {
    ADD_FAILURE() << what << ": the pattern is nowhere in " << capture.Frames() << " frames captured";
    return true;
  }
  EXPECT_GE(found.atFrame, before);
  EXPECT_EQ(found.compared, kPatternFrames - found.patternFrame) << what << ": the capture ends inside the pattern";
  EXPECT_EQ(found.differing, 0u) << what << ": " << found.differing << " of " << found.compared
                                 << " frames differ, the first at frame " << found.firstDiffering << " of the pattern";
  const double lostMs = 1000.0 * double(found.patternFrame) / kRate;
  // The monitor of a new stream may miss its first few milliseconds; not
  // a buffer's worth.
  EXPECT_LT(found.patternFrame, kBufferFrames) << what << ": " << lostMs << " ms of the pattern's start lost";
  // When the pattern's first frame would have arrived, had none been lost.
  const double roundTripMs =
      Milliseconds(capture.ArrivalOf(found.atFrame) - played) - 1000.0 * double(found.patternFrame) / kRate;
  testing::Test::RecordProperty(what + "_start_lost_ms", std::to_string(lostMs));
  testing::Test::RecordProperty(what + "_round_trip_ms", std::to_string(roundTripMs));
  std::printf("%s: %.1f ms of the pattern's start lost, round trip %.1f ms\n", what.c_str(), lostMs, roundTripMs);
  return true;
}

// The pattern, captured whole and bit-exact in one of a few attempts;
// each attempt before must have reported its break.
void ExpectPatternCaptured(platform::WaveIn& in, const std::function<Clock::time_point()>& start,
                           const std::string& what, const testsupport::FifoRecorder* sink = nullptr) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt)
    if (CapturePattern(in, start, what, sink)) return;
  ADD_FAILURE() << what << ": every attempt had a break";
}

bool Lists(const std::vector<platform::OutputDevice>& devices, const std::string& name) {
  return std::any_of(devices.begin(), devices.end(), [&](const platform::OutputDevice& d) { return d.name == name; });
}

// The server stacks, and where they differ.
struct OnPulseAudio {
  using Stack = testsupport::PulseServer;
  static constexpr const char* kName = "PulseAudio";
  // The module arguments of a second sink paced like a card.
  static constexpr const char* kPacedSinkArguments = "use_system_clock_for_timing=yes";
  // The server holds what a client has not read, up to a few seconds; the
  // graph drops the cycles a stream did not take part in.
  static constexpr bool kKeepsWhatWasNotRead = true;
};
struct OnPipeWire {
  using Stack = testsupport::PipeWireStack;
  static constexpr const char* kName = "PipeWire";
  static constexpr const char* kPacedSinkArguments = "";
  static constexpr bool kKeepsWhatWasNotRead = false;
};

// The tests each server stack runs: a PulseServer or a PipeWireStack, one
// for the suite, started again after a test killed it.
template <class On>
class CaptureOnServer : public testing::Test {
 protected:
  using Stack = typename On::Stack;
  static void SetUpTestSuite() { stack_ = std::make_unique<Stack>(); }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    if (!stack_->Running()) stack_->Start();
    // The pipe sink's FIFO drained, as a card would take what it plays.
    recorder_ = std::make_unique<testsupport::FifoRecorder>(stack_->FifoPath());
    ASSERT_TRUE(testsupport::WaitUntil([] { return testsupport::PulseStreams() == 0; }, Bound(5)));
  }
  void TearDown() override {
    stack_->Thaw();
    recorder_.reset();
  }

  void MonitorOfTheDefaultSinkHearsThePattern(const char* stackName) {
    platform::WaveIn in;
    const Clock::time_point opening = Clock::now();
    ASSERT_EQ(OpenOnServer(in, "", ""), WaveResult::Ok) << in.OpenError();
    const double openMs = Milliseconds(Clock::now() - opening);
    RecordProperty("open_ms", std::to_string(openMs));
    std::printf("opened in %.1f ms\n", openMs);
    EXPECT_STREQ(in.StackName(), stackName);
    std::optional<PatternPlayer> player;
    ExpectPatternCaptured(in, [&] { return player.emplace().Play(); }, "default_monitor", recorder_.get());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return in.CapturedRate() != 0; }, Bound(5)));
    EXPECT_EQ(in.CapturedRate(), kRate);
    EXPECT_FALSE(in.Failed());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return player->Finished(); }, Bound(5)));
  }

  // A second sink paced like a card (PulseAudio's pipe sink on the system
  // clock; a null sink there renders up to two seconds at a time, which
  // its monitor hands on as late).
  void MonitorOfANamedOutputHearsThePattern(const std::string& sinkOptions) {
    testsupport::PipeSink second("second", kRate, sinkOptions);
    testsupport::FifoRecorder drain(second.FifoPath());
    platform::WaveIn in;
    ASSERT_EQ(OpenOnServer(in, "", "second"), WaveResult::Ok) << in.OpenError();
    std::optional<PatternPlayer> player;
    ExpectPatternCaptured(in, [&] { return player.emplace("second").Play(); }, "named_output_monitor", &drain);
  }

  void ANamedSourceGivesWhatWasFedToIt() {
    testsupport::PipeSource feed("feed", "s16le", kRate);
    EXPECT_TRUE(Lists(platform::ListCaptureDevices(), "feed"));
    platform::WaveIn in;
    ASSERT_EQ(OpenOnServer(in, "feed", ""), WaveResult::Ok) << in.OpenError();
    // Silence after the pattern: PipeWire's pipe source hands on a last
    // read shorter than the graph's period, which its graph loses.
    std::vector<std::int16_t> pattern = Pattern(kPatternFrames);
    pattern.resize(pattern.size() + 2 * 2 * 8192);
    ExpectPatternCaptured(
        in,
        [&] {
          const Clock::time_point start = Clock::now();
          EXPECT_TRUE(feed.Write(pattern.data(), pattern.size() * sizeof(std::int16_t)));
          return start;
        },
        "pipe_source");
  }

  void UnknownSourcesAreNoDevice() {
    platform::WaveIn in;
    EXPECT_EQ(OpenOnServer(in, "no-such-source", ""), WaveResult::NoDevice);
    EXPECT_NE(in.OpenError().find("no-such-source"), std::string::npos) << in.OpenError();
    EXPECT_EQ(OpenOnServer(in, "", "no-such-sink"), WaveResult::NoDevice);
    EXPECT_NE(in.OpenError().find("no-such-sink"), std::string::npos) << in.OpenError();
    EXPECT_FALSE(in.IsOpen());
    platform::WaveFormat bad = kFormat;
    bad.formatTag = 0;
    EXPECT_EQ(in.Open("", "", bad), WaveResult::BadFormat);
  }

  void TheListHasTheDefaultSinksMonitor() {
    const std::vector<platform::OutputDevice> sources = platform::ListCaptureDevices();
    EXPECT_TRUE(Lists(sources, "pipe.monitor"));
    // Named as listed, it captures.
    platform::WaveIn in;
    ASSERT_EQ(OpenOnServer(in, "pipe.monitor", ""), WaveResult::Ok) << in.OpenError();
    EXPECT_TRUE(in.WaitForFrames(Bound(5), kRate / 10));
  }

  void AKilledServerFailsTheCaptureAndCloseIsPrompt() {
    platform::WaveIn in;
    ASSERT_EQ(OpenOnServer(in, "", ""), WaveResult::Ok) << in.OpenError();
    ASSERT_TRUE(in.WaitForFrames(Bound(5), kRate / 10)) << "the idle sink's monitor sent nothing";
    const Clock::time_point killed = Clock::now();
    stack_->Kill();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return in.Failed(); }, Bound(2)));
    const double failedAfterMs = Milliseconds(Clock::now() - killed);
    RecordProperty("failed_after_ms", std::to_string(failedAfterMs));
    // Waits end at once now, with what was captured read.
    std::vector<std::byte> sink(in.AvailableFrames() * 4 + 4);
    in.Read(sink.data(), sink.size() / 4);
    const Clock::time_point waited = Clock::now();
    EXPECT_FALSE(in.WaitForFrames(5s));
    EXPECT_LT(Clock::now() - waited, Bound(0.1));
    const Clock::time_point closing = Clock::now();
    EXPECT_EQ(in.Close(), WaveResult::Ok);
    EXPECT_LT(Clock::now() - closing, Bound(0.5));
  }

  void AFrozenServerLeavesWaitsAndCloseBounded() {
    platform::WaveIn in;
    ASSERT_EQ(OpenOnServer(in, "", ""), WaveResult::Ok) << in.OpenError();
    ASSERT_TRUE(in.WaitForFrames(Bound(5), kRate / 10)) << "the idle sink's monitor sent nothing";
    stack_->Freeze();
    // What was on its way still comes; then nothing.
    std::vector<std::byte> sink(4 * kRate);
    bool quiet = false;
    Clock::duration lastWait{};
    for (int attempt = 0; attempt < 50 && !quiet; ++attempt) {
      while (in.Read(sink.data(), kRate) > 0) {
      }
      const Clock::time_point waited = Clock::now();
      quiet = !in.WaitForFrames(200ms);
      lastWait = Clock::now() - waited;
    }
    ASSERT_TRUE(quiet) << "a frozen server went on sending";
    EXPECT_GE(lastWait, 200ms);
    EXPECT_LT(lastWait, 200ms + Bound(0.2)) << "a wait of 200 ms took " << Milliseconds(lastWait) << " ms";
    EXPECT_FALSE(in.Failed());
    const Clock::time_point closing = Clock::now();
    EXPECT_EQ(in.Close(), WaveResult::Ok);
    EXPECT_LT(Clock::now() - closing, Bound(0.5)) << "closing took " << Milliseconds(Clock::now() - closing) << " ms";
    stack_->Thaw();
  }

  // This whole process held up for `stall` (every thread stopped, as a
  // busy machine may): what the server could not keep for the capture
  // meanwhile must show as lost, once.
  void HoldUpThisProgram(std::chrono::milliseconds stall) {
    const std::string self = std::to_string(getpid());
    testsupport::Process stopper({"sh", "-c",
                                  "kill -STOP " + self + "; sleep " + std::to_string(stall.count() / 1000.0) +
                                      "; kill -CONT " + self});
    // Returns once this process runs again and the helper has ended.
    ASSERT_TRUE(stopper.Wait(Bound(10) + stall).has_value());
  }

  void AHeldUpProgramFindsWhatTheServerDidNotKeep(bool serverKeepsIt) {
    platform::WaveIn in;
    ASSERT_EQ(OpenOnServer(in, "", ""), WaveResult::Ok) << in.OpenError();
    ASSERT_TRUE(in.WaitForFrames(Bound(5), kRate / 10)) << "the idle sink's monitor sent nothing";
    constexpr auto kStall = 1500ms;
    HoldUpThisProgram(kStall);
    std::vector<std::byte> sink(4 * kRate);
    const Clock::time_point resumed = Clock::now();
    // What came in the stall, and a little more to see it all handed over.
    while (Clock::now() - resumed < 500ms) {
      in.WaitForFrames(50ms);
      in.Read(sink.data(), kRate);
    }
    const double lostSeconds = double(in.LostFrames()) / kRate;
    RecordProperty("lost_in_stall_ms", std::to_string(1000 * lostSeconds));
    std::printf("held up %lld ms: %.1f ms lost, %llu breaks\n", static_cast<long long>(kStall.count()),
                1000 * lostSeconds, static_cast<unsigned long long>(in.Overruns()));
    if (serverKeepsIt) {
      EXPECT_EQ(in.Overruns(), 0u);
      EXPECT_EQ(in.LostFrames(), 0u);
    } else {
      // The stream's data thread, in this process, is stopped too: the
      // graph runs on without the stream for the whole stall, which is
      // lost, and counted as a break (a busy machine may add others).
      EXPECT_GE(in.Overruns(), 1u);
      EXPECT_GT(lostSeconds, 0.5 * std::chrono::duration<double>(kStall).count());
      EXPECT_LT(lostSeconds, std::chrono::duration<double>(kStall).count() + 0.3);
    }
    EXPECT_FALSE(in.Failed());
  }

  static std::unique_ptr<Stack> stack_;
  std::unique_ptr<testsupport::FifoRecorder> recorder_;
};
template <class On>
std::unique_ptr<typename On::Stack> CaptureOnServer<On>::stack_;

struct StackName {
  template <class On>
  static std::string GetName(int) {
    return On::kName;
  }
};
using ServerStacks = testing::Types<OnPulseAudio, OnPipeWire>;
TYPED_TEST_SUITE(CaptureOnServer, ServerStacks, StackName);

TYPED_TEST(CaptureOnServer, MonitorOfTheDefaultSinkHearsThePattern) {
  this->MonitorOfTheDefaultSinkHearsThePattern(TypeParam::kName);
}
TYPED_TEST(CaptureOnServer, MonitorOfANamedOutputHearsThePattern) {
  this->MonitorOfANamedOutputHearsThePattern(TypeParam::kPacedSinkArguments);
}
TYPED_TEST(CaptureOnServer, ANamedSourceGivesWhatWasFedToIt) { this->ANamedSourceGivesWhatWasFedToIt(); }
TYPED_TEST(CaptureOnServer, UnknownSourcesAreNoDevice) { this->UnknownSourcesAreNoDevice(); }
TYPED_TEST(CaptureOnServer, TheListHasTheDefaultSinksMonitor) { this->TheListHasTheDefaultSinksMonitor(); }
TYPED_TEST(CaptureOnServer, AFrozenServerLeavesWaitsAndCloseBounded) { this->AFrozenServerLeavesWaitsAndCloseBounded(); }
TYPED_TEST(CaptureOnServer, AHeldUpProgramFindsWhatTheServerDidNotKeep) {
  this->AHeldUpProgramFindsWhatTheServerDidNotKeep(TypeParam::kKeepsWhatWasNotRead);
}
TYPED_TEST(CaptureOnServer, AKilledServerFailsTheCaptureAndCloseIsPrompt) {
  this->AKilledServerFailsTheCaptureAndCloseIsPrompt();
}

// A stack whose sink (PulseAudio) or graph (PipeWire) runs at 48000 Hz
// resamples a 44100 Hz capture: the capture says so.
TEST(PulseAudioCaptureAt48000, ACaptureAtAnotherRateThanTheSinksSaysSo) {
  testsupport::PulseServer server(testsupport::PipeSinkFormat{"s16le", 48000});
  testsupport::FifoRecorder recorder(server.FifoPath());
  platform::WaveIn in;
  ASSERT_EQ(OpenOnServer(in, "", ""), WaveResult::Ok) << in.OpenError();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return in.CapturedRate() != 0; }, Bound(5)));
  EXPECT_EQ(in.CapturedRate(), 48000u);
  EXPECT_TRUE(in.WaitForFrames(Bound(5), kRate / 10));
}

TEST(PipeWireCaptureAt48000, ACaptureAtAnotherRateThanTheGraphsSaysSo) {
  testsupport::PipeWireStack stack(testsupport::PipeWireGraph{48000, {"s16le", 48000}});
  testsupport::FifoRecorder recorder(stack.FifoPath());
  platform::WaveIn in;
  ASSERT_EQ(OpenOnServer(in, "", ""), WaveResult::Ok) << in.OpenError();
  EXPECT_TRUE(in.WaitForFrames(Bound(5), kRate / 10));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return in.CapturedRate() != 0; }, Bound(5)));
  EXPECT_EQ(in.CapturedRate(), 48000u);
}

// Plain ALSA: the file plugin's capture PCMs, configured once for the
// process (alsa-lib reads its configuration once) before anything opens
// an ALSA device, and kept until it ends.
class AlsaCapture : public testing::Test {
 protected:
  void SetUp() override { pcms_ = &Pcms(); }
  static testsupport::AlsaCapturePcm& Pcms() {
    static testsupport::AlsaCapturePcm pcms;
    return pcms;
  }
  testsupport::AlsaCapturePcm* pcms_ = nullptr;
};

// Bytes that exercise every byte of every sample, no frame silent.
std::vector<std::uint8_t> BytePattern(std::size_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  std::uint32_t state = 0x9E3779B9u;
  for (std::uint8_t& b : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state | 1u);
  }
  return out;
}

struct AlsaCase {
  const char* name;
  std::uint32_t rate;
  platform::SampleEncoding encoding;
};

class AlsaFileCapture : public AlsaCapture, public testing::WithParamInterface<AlsaCase> {};

TEST_P(AlsaFileCapture, ReadsBackTheFilesBytesExactlyAtRealTimePace) {
  const AlsaCase& c = GetParam();
  const platform::WaveFormat format = platform::PcmFormat(2, c.rate, c.encoding);
  // A third of a second of known bytes.
  const std::size_t frames = c.rate / 3;
  const std::vector<std::uint8_t> bytes = BytePattern(frames * format.blockAlign);
  pcms_->SetFile(bytes.data(), bytes.size());
  platform::WaveIn in;
  const Clock::time_point opened = Clock::now();
  ASSERT_EQ(in.Open(testsupport::AlsaCapturePcm::FilePcm(), "", format), WaveResult::Ok) << in.OpenError();
  EXPECT_STREQ(in.StackName(), "ALSA");
  EXPECT_EQ(in.CapturedRate(), c.rate);
  std::vector<std::uint8_t> got;
  std::vector<std::uint8_t> chunk(4096 * format.blockAlign);
  const Clock::time_point deadline = Clock::now() + Bound(10);
  while (got.size() < bytes.size() + 1000 * format.blockAlign && Clock::now() < deadline) {
    in.WaitForFrames(50ms);
    const std::size_t n = in.Read(reinterpret_cast<std::byte*>(chunk.data()), 4096);
    got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n * format.blockAlign));
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - opened).count();
  ASSERT_GE(got.size(), bytes.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) differing += got[i] != bytes[i];
  EXPECT_EQ(differing, 0u) << "of " << bytes.size() << " bytes";
  // Then the null PCM's silence.
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(bytes.size()), got.end(),
                          [](std::uint8_t b) { return b == 0; }));
  // A PCM with no clock is read at a card's pace, not as fast as it gives.
  const double captured = double(got.size() / format.blockAlign) / c.rate;
  EXPECT_GT(elapsed, captured / 1.02 - 0.05) << captured << " s captured in " << elapsed << " s";
  EXPECT_EQ(in.Overruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaFileCapture,
                         testing::Values(AlsaCase{"S16At44100", 44100, platform::SampleEncoding::S16},
                                         AlsaCase{"S24At96000", 96000, platform::SampleEncoding::S24},
                                         AlsaCase{"F32At48000", 48000, platform::SampleEncoding::F32},
                                         AlsaCase{"S32At192000", 192000, platform::SampleEncoding::S32}),
                         [](const testing::TestParamInfo<AlsaCase>& info) { return std::string(info.param.name); });

TEST_F(AlsaCapture, ThereIsNoMonitorOfWhatPlays) {
  platform::WaveIn in;
  EXPECT_EQ(in.Open("", "", kFormat), WaveResult::NoDevice);
  EXPECT_NE(in.OpenError().find("monitor"), std::string::npos) << in.OpenError();
  EXPECT_EQ(in.Open("", "default", kFormat), WaveResult::NoDevice);
}

TEST_F(AlsaCapture, AnUnknownPcmIsNoDevice) {
  platform::WaveIn in;
  EXPECT_EQ(in.Open("no_such_pcm", "", kFormat), WaveResult::NoDevice);
  EXPECT_NE(in.OpenError().find("no_such_pcm"), std::string::npos) << in.OpenError();
}

TEST_F(AlsaCapture, AFormatThePcmRefusesIsBadFormat) {
  platform::WaveIn in;
  EXPECT_EQ(in.Open(testsupport::AlsaCapturePcm::IntegerOnlyPcm(), "",
                    platform::PcmFormat(2, kRate, platform::SampleEncoding::F32)),
            WaveResult::BadFormat);
  EXPECT_NE(in.OpenError().find("format"), std::string::npos) << in.OpenError();
  EXPECT_EQ(in.Open(testsupport::AlsaCapturePcm::IntegerOnlyPcm(), "", kFormat), WaveResult::Ok) << in.OpenError();
}

TEST_F(AlsaCapture, TheListHasTheCapturePcms) {
  const std::vector<platform::OutputDevice> pcms = platform::ListCaptureDevices();
  EXPECT_TRUE(Lists(pcms, testsupport::AlsaCapturePcm::FilePcm()));
  EXPECT_TRUE(Lists(pcms, testsupport::AlsaCapturePcm::FifoPcm()));
}

// A PCM whose reads wait (a plugin on a pipe nobody feeds, a stalled
// card): what was fed arrives, then waits time out within their bound and
// Close returns though the device's thread is still stuck.
TEST_F(AlsaCapture, AStalledInputLeavesWaitsAndCloseBounded) {
  const std::vector<std::uint8_t> fed = BytePattern(kRate / 5 * 4);
  ASSERT_TRUE(pcms_->WriteFifo(fed.data(), fed.size()));
  platform::WaveIn in;
  const Clock::time_point opened = Clock::now();
  ASSERT_EQ(in.Open(testsupport::AlsaCapturePcm::FifoPcm(), "", kFormat), WaveResult::Ok) << in.OpenError();
  std::vector<std::uint8_t> got;
  std::vector<std::uint8_t> chunk(4096 * 4);
  bool quiet = false;
  Clock::duration lastWait{};
  const Clock::time_point deadline = Clock::now() + Bound(10);
  while (!quiet && Clock::now() < deadline) {
    const Clock::time_point waited = Clock::now();
    quiet = !in.WaitForFrames(200ms);
    lastWait = Clock::now() - waited;
    while (const std::size_t n = in.Read(reinterpret_cast<std::byte*>(chunk.data()), 4096))
      got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n * 4));
  }
  ASSERT_TRUE(quiet) << "the stalled PCM went on giving: " << got.size() / 4 << " frames in "
                     << Milliseconds(Clock::now() - opened) << " ms, " << fed.size() / 4 << " fed";
  EXPECT_LT(lastWait, 200ms + Bound(0.2));
  ASSERT_GE(got.size(), fed.size());
  EXPECT_TRUE(std::equal(fed.begin(), fed.end(), got.begin())) << "what was fed did not arrive as it was";
  EXPECT_FALSE(in.Failed());
  const Clock::time_point closing = Clock::now();
  EXPECT_EQ(in.Close(), WaveResult::Ok);
  EXPECT_LT(Clock::now() - closing, Bound(0.5));
  // The thread left stuck ends once its read returns.
  pcms_->CloseFifo();
}

}  // namespace
