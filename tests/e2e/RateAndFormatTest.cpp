// Rates and sample formats other than 44100 Hz s16 on real sound servers:
// a PulseAudio pipe sink at 96000 Hz s24, with and without the window, and
// a PipeWire graph that runs at 48000 Hz only, as Debian's desktop does,
// where -R 48000 is bit-exact and 44100 is told to be resampled.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "support/AppUnderTest.h"
#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/OfflineSignal.h"
#include "support/PipeWireStack.h"
#include "support/Process.h"
#include "support/PulseServer.h"
#include "support/Wait.h"
#include "support/X11Session.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;

// The meander's first frame is not silent, so a stream starts at the first
// frame that sounds.
const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};
const std::vector<std::string> kChannelArgs = {"-l", "sine,1000,20000", "-r", "meander,440,15000"};

std::string Contents(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The first frame of a recording with a byte that is not zero, or kNotFound.
std::size_t FirstSoundingFrameIn(const std::vector<std::uint8_t>& bytes, std::size_t frameBytes) {
  for (std::size_t f = 0; (f + 1) * frameBytes <= bytes.size(); ++f)
    for (std::size_t b = 0; b < frameBytes; ++b)
      if (bytes[f * frameBytes + b] != 0) return f;
  return kNotFound;
}

// Frames from the first sounding one that differ from the plain loop's
// stream in `format`; `compared` says how many frames there were to compare.
std::size_t DifferingFramesFromStart(const FifoRecorder& recorder, const StreamFormat& format, std::size_t frames,
                                     std::size_t& firstDifference) {
  const std::size_t frameBytes = FrameBytes(format);
  // The program has ended; the sink and the recorder may still be passing
  // on its last frames.
  std::vector<std::uint8_t> got;
  std::size_t start = kNotFound;
  WaitUntil(
      [&] {
        got = recorder.Bytes();
        start = FirstSoundingFrameIn(got, frameBytes);
        return start != kNotFound && got.size() >= (start + frames) * frameBytes;
      },
      10s);
  if (start == kNotFound || got.size() < (start + frames) * frameBytes) return frames;
  const std::vector<std::uint8_t> want = PlainStreamBytes(format, frames, kSettings);
  std::size_t differing = 0;
  for (std::size_t f = 0; f < frames; ++f)
    if (!std::equal(want.begin() + f * frameBytes, want.begin() + (f + 1) * frameBytes,
                    got.begin() + (start + f) * frameBytes) &&
        differing++ == 0)
      firstDifference = f;
  return differing;
}

// Little-endian samples of `bytesPerSample` bytes, each moved to the top of
// 32 bits, so that samples of different widths compare as fractions of
// full scale.
std::vector<std::int32_t> LeftJustified(const std::vector<std::uint8_t>& bytes, std::size_t bytesPerSample) {
  std::vector<std::int32_t> samples(bytes.size() / bytesPerSample);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t word = 0;
    for (std::size_t b = 0; b < bytesPerSample; ++b)
      word |= std::uint32_t(bytes[i * bytesPerSample + b]) << (8 * (4 - bytesPerSample + b));
    samples[i] = static_cast<std::int32_t>(word);
  }
  return samples;
}

// What a sink in `sinkBytes`-byte samples received of `frames` frames the
// program played in s32, against the program's own samples: how many
// differ, and by how much at most, in units of the s32 sample.
struct Narrowing {
  std::size_t differing = 0;
  std::int64_t largest = 0;
  bool complete = false;
};
Narrowing NarrowingOfS32At(const FifoRecorder& recorder, std::size_t sinkBytes, unsigned rate, std::size_t frames) {
  Narrowing n;
  std::vector<std::uint8_t> got;
  std::size_t start = kNotFound;
  WaitUntil(
      [&] {
        got = recorder.Bytes();
        start = FirstSoundingFrameIn(got, 2 * sinkBytes);
        return start != kNotFound && got.size() >= (start + frames) * 2 * sinkBytes;
      },
      10s);
  if (start == kNotFound || got.size() < (start + frames) * 2 * sinkBytes) return n;
  n.complete = true;
  const std::vector<std::int32_t> heard = LeftJustified(got, sinkBytes);
  const std::vector<std::int32_t> played =
      LeftJustified(PlainStreamBytes(StreamFormat{static_cast<std::int32_t>(rate), SampleFormat::S32}, frames, kSettings), 4);
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    const std::int64_t off = std::llabs(std::int64_t(heard[2 * start + i]) - played[i]);
    n.differing += off != 0;
    n.largest = std::max(n.largest, off);
  }
  return n;
}

class RateTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/siggen-rate-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Plays `seconds` without a window with `args`; its exit status and stderr.
  std::pair<int, std::string> PlayFor(const std::vector<std::string>& args) {
    std::vector<std::string> command{SIGGEN_APP_PATH, "-n"};
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), kChannelArgs.begin(), kChannelArgs.end());
    Process player(command, (dir_ / "err").string());
    const std::optional<int> status = player.Wait(30s);
    return {status.value_or(-1), Contents(dir_ / "err")};
  }
  fs::path dir_;
};

class PulseAudioAt96000S24 : public RateTest {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PulseServer>(PipeSinkFormat{"s24le", 96000}); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    RateTest::SetUp();
    if (!server_->Running()) server_->Start();
    SettleSink(*server_);
  }
  static inline std::unique_ptr<PulseServer> server_;
  const StreamFormat format_{96000, SampleFormat::S24};
};

TEST_F(PulseAudioAt96000S24, PlaysBitExactWithoutAWindow) {
  FifoRecorder recorder(server_->FifoPath(), FrameBytes(format_));
  const auto [status, err] = PlayFor({"-d", "3", "-R", "96000", "-f", "s24"});
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(err.find("96000 Hz s24"), std::string::npos) << err;
  EXPECT_TRUE(LinesWith(err, "resampled").empty()) << "the sink runs at the stream's rate: " << err;
  // Three seconds, played out before the program ended.
  const std::size_t frames = 3 * 96000;
  std::size_t first = 0;
  EXPECT_EQ(DifferingFramesFromStart(recorder, format_, frames, first), 0u) << "first differing frame " << first;
}

TEST_F(PulseAudioAt96000S24, TheWindowPlaysTheRateAndFormatItWasGiven) {
  X11Session x11;
  FifoRecorder recorder(server_->FifoPath(), FrameBytes(format_));
  std::vector<std::string> args{"-R", "96000", "-f", "s24", "-p"};
  args.insert(args.end(), kChannelArgs.begin(), kChannelArgs.end());
  AppUnderTest app(x11, "app-rate.log", args);
  ASSERT_TRUE(app.HasWindow());
  const std::size_t frames = 2 * 96000;
  ASSERT_TRUE(recorder.WaitForPlaying(frames, 10s)) << "nothing reached the sink: " << app.Log();
  std::size_t first = 0;
  EXPECT_EQ(DifferingFramesFromStart(recorder, format_, frames, first), 0u) << "first differing frame " << first;
  app.Close();
  EXPECT_EQ(app.Proc().Wait(5s), 0);
}

// A sink of fewer bits than the stream's samples is said once, and only
// then: its samples are the program's with the lowest bits gone.
TEST_F(PulseAudioAt96000S24, SaysWhenItsSinkHoldsFewerBitsThanTheStream) {
  struct Case {
    const char* format;
    std::size_t lines;
  };
  for (const Case& c : {Case{"s32", 1}, Case{"f32", 1}, Case{"s24", 0}, Case{"s16", 0}}) {
    FifoRecorder recorder(server_->FifoPath(), FrameBytes(format_));
    const auto [status, err] = PlayFor({"-d", "1", "-R", "96000", "-f", c.format});
    ASSERT_TRUE(status == 0 || status == 3) << c.format << ": " << err;
    EXPECT_EQ(LinesWith(err, "signal-generator: converted to s24 by PulseAudio").size(), c.lines) << c.format << ": " << err;
    EXPECT_EQ(LinesWith(err, "converted").size(), c.lines) << c.format << ": " << err;
    if (std::string(c.format) != "s32") continue;
    const Narrowing heard = NarrowingOfS32At(recorder, 3, 96000, 96000);
    ASSERT_TRUE(heard.complete) << "the sink did not receive the second";
    EXPECT_GT(heard.differing, 0u) << "the sink held every bit: the line was wrong";
    EXPECT_LT(heard.largest, 1 << 8) << "more than the lowest byte changed";
  }
}

class PipeWireAt48000Only : public RateTest {
 protected:
  static void SetUpTestSuite() {
    stack_ = std::make_unique<PipeWireStack>(PipeWireGraph{48000, PipeSinkFormat{"s16le", 48000}});
  }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    RateTest::SetUp();
    if (!stack_->Running()) stack_->Start();
    SettleSink(*stack_);
  }
  static inline std::unique_ptr<PipeWireStack> stack_;
};

TEST_F(PipeWireAt48000Only, PlaysBitExactAtTheGraphsRate) {
  const StreamFormat format{48000, SampleFormat::S16};
  FifoRecorder recorder(stack_->FifoPath(), FrameBytes(format));
  const auto [status, err] = PlayFor({"-d", "3", "-R", "48000"});
  ASSERT_EQ(status, 0) << err;
  EXPECT_TRUE(LinesWith(err, "resampled").empty()) << "the graph runs at the stream's rate: " << err;
  std::size_t first = 0;
  EXPECT_EQ(DifferingFramesFromStart(recorder, format, 3 * 48000, first), 0u) << "first differing frame " << first;
}

TEST_F(PipeWireAt48000Only, SaysWhenItsStreamIsResampled) {
  FifoRecorder recorder(stack_->FifoPath());
  const auto [status, err] = PlayFor({"-d", "2"});
  // A dropout a busy machine causes is reported (status 3) and is not what
  // this looks at.
  ASSERT_TRUE(status == 0 || status == 3) << err;
  EXPECT_EQ(LinesWith(err, "signal-generator: resampled to 48000 Hz by the server").size(), 1u) << err;
  // The tone is there all the same, at the graph's rate.
  EXPECT_NE(FirstSoundingFrame(recorder.Samples()), kNotFound);
}

// PipeWire's graph mixes in 32-bit floats, so a sink of s32 receives s32
// samples rounded to a float's 24 bits: said once, for s32 only.
class PipeWireSinkAtS32 : public RateTest {
 protected:
  static void SetUpTestSuite() {
    stack_ = std::make_unique<PipeWireStack>(PipeWireGraph{44100, PipeSinkFormat{"s32le", 44100}});
  }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    RateTest::SetUp();
    if (!stack_->Running()) stack_->Start();
    SettleSink(*stack_);
  }
  static inline std::unique_ptr<PipeWireStack> stack_;
};

TEST_F(PipeWireSinkAtS32, SaysThatItsGraphHoldsFloatsWhenGivenS32) {
  struct Case {
    const char* format;
    std::size_t lines;
  };
  for (const Case& c : {Case{"s32", 1}, Case{"s24", 0}, Case{"f32", 0}}) {
    FifoRecorder recorder(stack_->FifoPath(), 8);
    const auto [status, err] = PlayFor({"-d", "1", "-f", c.format});
    ASSERT_TRUE(status == 0 || status == 3) << c.format << ": " << err;
    EXPECT_EQ(LinesWith(err, "signal-generator: converted to f32 by PipeWire").size(), c.lines) << c.format << ": " << err;
    EXPECT_EQ(LinesWith(err, "converted").size(), c.lines) << c.format << ": " << err;
    if (std::string(c.format) != "s32") continue;
    const Narrowing heard = NarrowingOfS32At(recorder, 4, 44100, 44100);
    ASSERT_TRUE(heard.complete) << "the sink did not receive the second";
    EXPECT_GT(heard.differing, 0u) << "the sink held every bit: the line was wrong";
    EXPECT_LE(heard.largest, 1 << 8) << "more than a float's rounding changed";
  }
}

// --verify on the same graph, through the monitor of its sink: at the
// graph's rate the loop is bit-exact; at 44100 the server's resampling is
// found, and the tone's frequency is still right.
TEST_F(PipeWireAt48000Only, VerifyIsBitExactAtTheGraphsRateAndFindsTheResampling) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"-R", "48000"}, 0, "\"exact\": true"},
      {{"--frequency-within", "0.05"}, 4, "\"resampled\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command{SIGGEN_APP_PATH, "--verify", "-d", "3", "--json"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    command.insert(command.end(), kChannelArgs.begin(), kChannelArgs.end());
    // stdout and stderr together: the JSON is one object among the lines.
    Process verify(command, (dir_ / "out").string());
    const std::optional<int> status = verify.Wait(60s);
    const std::string out = Contents(dir_ / "out");
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    if (c.status == 4) {
      // Only exactness failed: the frequency check passed.
      const std::size_t check = out.find("\"frequency within\"");
      ASSERT_NE(check, std::string::npos) << out;
      EXPECT_NE(out.find("\"passed\": true", check), std::string::npos) << out;
    }
  }
}

}  // namespace
