// Each backend's stream in each sample format and at each kind of rate,
// opened through platform::WaveOut on a private stack: a pattern that
// exercises every byte of a sample must reach a pipe sink of the same
// format bit for bit, and the device must say at which rate the stack
// plays it (the sink's or the graph's, which resamples a stream at any
// other rate).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveOut.h"
#include "support/FifoRecorder.h"
#include "support/PipeWireStack.h"
#include "support/PulseServer.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using platform::SampleEncoding;
using platform::WaveResult;
using testsupport::FifoRecorder;

std::size_t SampleBytes(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return 2;
    case SampleEncoding::S24: return 3;
    case SampleEncoding::S32:
    case SampleEncoding::F32: return 4;
  }
  return 0;
}

// The pipe sink's name for the same encoding.
const char* SinkFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return "s16le";
    case SampleEncoding::S24: return "s24le";
    case SampleEncoding::S32: return "s32le";
    case SampleEncoding::F32: return "float32le";
  }
  return "";
}

// `frames` stereo frames in the encoding, as the device is given them:
// first the values at the edges of each byte (full scale both ways, -1, a
// single bit in each byte, for floats +-1, +-0.5 and the smallest step),
// then pseudo-random values over the whole range, so that a byte dropped,
// swapped, padded or shifted, a sample converted or a channel swapped
// shows. No frame is silent: the first one marks where the stream starts
// in the recording.
std::vector<std::byte> Pattern(SampleEncoding encoding, std::size_t frames) {
  const std::size_t bytes = SampleBytes(encoding);
  std::vector<std::byte> out(frames * 2 * bytes);
  const int bits = static_cast<int>(8 * bytes);
  std::vector<std::int64_t> edges = {(std::int64_t{1} << (bits - 1)) - 1, -(std::int64_t{1} << (bits - 1)), -1, 1};
  for (int bit = 0; bit < bits - 1; bit += 8) edges.insert(edges.end(), {std::int64_t{0xA5} << bit, -(std::int64_t{0x5A} << bit)});
  const std::vector<float> floatEdges = {1.0f, -1.0f, 0.5f, -0.5f, 0.25f, -0.75f, 0x1p-23f, -0x1p-23f,
                                         1.0f - 0x1p-24f, -1.0f + 0x1p-24f, 0x1p-24f, -0x1p-24f};
  std::uint32_t state = 0x9E3779B9u;
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::byte* at = out.data() + i * bytes;
    if (encoding == SampleEncoding::F32) {
      // Random values are multiples of 2^-23 in [-1, 1): exact in a float.
      float value = i < floatEdges.size() ? floatEdges[i]
                                          : static_cast<float>(static_cast<std::int32_t>(state) >> 8) * 0x1p-23f;
      if (value == 0.0f) value = 0.125f;
      std::memcpy(at, &value, sizeof value);
      continue;
    }
    std::int64_t value = i < edges.size() ? edges[i] : static_cast<std::int32_t>(state) >> (32 - bits);
    if (value == 0) value = 3;
    for (std::size_t b = 0; b < bytes; ++b) at[b] = static_cast<std::byte>((value >> (8 * b)) & 0xFF);
  }
  return out;
}

enum class Stack { PulseAudio, PipeWire, Alsa };

struct Case {
  const char* name;
  Stack stack;
  // PulseAudio: the pipe sink's rate; PipeWire: the graph's only rate and
  // its sink's; ALSA: 0 for a file PCM over the null PCM, else the rate of
  // a plug between the two (the file records what the stream gave it).
  std::uint32_t stackRate;
  std::uint32_t streamRate;
  SampleEncoding encoding;
  bool bitExact;           // the sink records the stream's own bytes
  std::uint32_t playedAt;  // what PlayedRate must say
};

const Case kCases[] = {
    {"PulseAudio96000S24", Stack::PulseAudio, 96000, 96000, SampleEncoding::S24, true, 96000},
    {"PulseAudio48000F32", Stack::PulseAudio, 48000, 48000, SampleEncoding::F32, true, 48000},
    {"PulseAudio44100S32", Stack::PulseAudio, 44100, 44100, SampleEncoding::S32, true, 44100},
    {"PulseAudioSinkAt48000Resamples44100", Stack::PulseAudio, 48000, 44100, SampleEncoding::S16, false, 48000},
    {"PipeWireGraphAt48000S16", Stack::PipeWire, 48000, 48000, SampleEncoding::S16, true, 48000},
    {"PipeWireGraphAt48000S24", Stack::PipeWire, 48000, 48000, SampleEncoding::S24, true, 48000},
    {"PipeWireGraphAt48000Resamples44100", Stack::PipeWire, 48000, 44100, SampleEncoding::S16, false, 48000},
    {"Alsa192000S24", Stack::Alsa, 0, 192000, SampleEncoding::S24, true, 192000},
    {"Alsa88200F32", Stack::Alsa, 0, 88200, SampleEncoding::F32, true, 88200},
    {"AlsaPlugAt48000Resamples44100S32", Stack::Alsa, 48000, 44100, SampleEncoding::S32, true, 48000},
};

// gtest names a failing case by this rather than by its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Plain ALSA with no server: PCMs that write what they are given to a FIFO,
// straight over the null PCM or through a plug at a fixed rate. One
// configuration for the whole process, as alsa-lib reads it once.
class AlsaFilePcms {
 public:
  static AlsaFilePcms& Get() {
    static AlsaFilePcms pcms;
    return pcms;
  }
  // Points this process at no server and at the configuration; the PCM's
  // name for a plug at `plugRate` (0: none).
  std::string Select(std::uint32_t plugRate) {
    setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    setenv("HOME", home_.c_str(), 1);
    unsetenv("PULSE_SERVER");
    unsetenv("PIPEWIRE_REMOTE");
    if (plugRate == 0) return "siggen_file";
    if (plugRate != 48000) throw std::invalid_argument("no ALSA plug at that rate");
    return "siggen_file_plug48000";
  }
  const std::string& FifoPath() const { return fifo_; }

 private:
  AlsaFilePcms() {
    char dir[] = "/tmp/siggen-alsa-formats-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    run_ = dir_ + "/run";
    home_ = dir_ + "/home";
    fifo_ = dir_ + "/out.fifo";
    mkdir(run_.c_str(), 0700);
    mkdir(home_.c_str(), 0700);
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    std::ofstream(home_ + "/.asoundrc")
        << "pcm.siggen_file {\n  type file\n  slave.pcm \"null\"\n  file \"" << fifo_
        << "\"\n  format \"raw\"\n}\n"
        << "pcm.siggen_file_plug48000 {\n  type file\n  slave.pcm {\n    type plug\n"
           "    slave { pcm \"null\" rate 48000 }\n  }\n  file \""
        << fifo_ << "\"\n  format \"raw\"\n}\n";
  }
  ~AlsaFilePcms() { std::filesystem::remove_all(dir_); }

  std::string dir_, run_, home_, fifo_;
};

// The stack a case plays on, started for it, and the FIFO its sink writes.
struct RunningStack {
  std::unique_ptr<testsupport::SoundStack> server;
  std::string fifo;
  std::string output;  // the device to select; empty for the default
};

RunningStack StartStack(const Case& c) {
  RunningStack running;
  const testsupport::PipeSinkFormat sink{SinkFormat(c.encoding), c.stackRate};
  switch (c.stack) {
    case Stack::PulseAudio: running.server = std::make_unique<testsupport::PulseServer>(sink); break;
    case Stack::PipeWire:
      running.server = std::make_unique<testsupport::PipeWireStack>(testsupport::PipeWireGraph{c.stackRate, sink});
      break;
    case Stack::Alsa:
      running.output = AlsaFilePcms::Get().Select(c.stackRate);
      running.fifo = AlsaFilePcms::Get().FifoPath();
      return running;
  }
  running.fifo = running.server->FifoPath();
  return running;
}

class DeviceFormatTest : public testing::TestWithParam<Case> {
 protected:
};

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  std::string text;
  char byte[4];
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x ", bytes[i]);
    text += byte;
  }
  return text;
}

TEST_P(DeviceFormatTest, SinkHearsThePatternAtTheRateTheDeviceReports) {
  const Case& c = GetParam();
  const RunningStack stack = StartStack(c);
  const std::size_t frameBytes = 2 * SampleBytes(c.encoding);
  FifoRecorder recorder(stack.fifo, frameBytes);

  // Four buffers of 100 ms each, as the worker hands them on.
  constexpr std::size_t kBuffers = 4;
  const std::size_t bufferFrames = c.streamRate / 10;
  std::vector<std::byte> pattern = Pattern(c.encoding, kBuffers * bufferFrames);
  std::array<platform::WaveHeader, kBuffers> headers;
  platform::AutoResetEvent event;
  platform::WaveOut out;
  ASSERT_EQ(out.Open(stack.output, platform::PcmFormat(2, c.streamRate, c.encoding), event), WaveResult::Ok);
  for (std::size_t i = 0; i < kBuffers; ++i) {
    headers[i].data = pattern.data() + i * bufferFrames * frameBytes;
    headers[i].bufferLength = static_cast<std::uint32_t>(bufferFrames * frameBytes);
    ASSERT_EQ(out.PrepareHeader(headers[i]), WaveResult::Ok);
    ASSERT_EQ(out.Write(headers[i]), WaveResult::Ok);
  }
  out.StartDrain();

  const auto timeout = std::chrono::milliseconds(static_cast<long>(1000 * testsupport::TimeBound(10.0)));
  const std::size_t start = recorder.WaitForSound(timeout);
  ASSERT_NE(start, SIZE_MAX) << "nothing reached the sink";
  EXPECT_TRUE(testsupport::WaitUntil([&] { return out.PlayedRate() != 0; }, timeout))
      << "the device never said at which rate the stack plays";
  EXPECT_EQ(out.PlayedRate(), c.playedAt);

  if (c.bitExact) {
    ASSERT_TRUE(recorder.WaitForFrames(start + kBuffers * bufferFrames, timeout))
        << "only " << recorder.FrameCount() - start << " of " << kBuffers * bufferFrames << " frames arrived";
    const std::vector<std::uint8_t> got = recorder.Bytes();
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i)
      if (got[start * frameBytes + i] != std::to_integer<std::uint8_t>(pattern[i]) && differing++ == 0) first = i;
    if (differing != 0) {
      const std::size_t at = first / frameBytes * frameBytes;
      std::vector<std::uint8_t> want(pattern.size());
      std::memcpy(want.data(), pattern.data(), pattern.size());
      ADD_FAILURE() << differing << " of " << pattern.size() << " bytes differ, the first in frame "
                    << first / frameBytes << ": heard " << Hex(got, start * frameBytes + at, frameBytes)
                    << "for " << Hex(want, at, frameBytes);
    }
  }
  EXPECT_TRUE(testsupport::WaitUntil([&] { return out.Drained() || out.Failed(); }, timeout));
  EXPECT_FALSE(out.Failed());
  out.Reset();
  for (platform::WaveHeader& header : headers) EXPECT_EQ(out.UnprepareHeader(header), WaveResult::Ok);
  EXPECT_EQ(out.Close(), WaveResult::Ok);
}

INSTANTIATE_TEST_SUITE_P(Stacks, DeviceFormatTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
