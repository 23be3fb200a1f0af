// How soon each player is heard on one sound stack (SIGGEN_TEST_STACK:
// pulseaudio or pipewire, each private, as in the tests): from the start
// of the process to the first sounding frame read from the sink, for ours
// (-n) and the stack's own player (paplay, pw-play) playing the same
// stream from a WAV file, alternately, `rounds` times each; the median and
// the worst of each, and how many started whole. The sink's FIFO is read
// as it comes, a period of the sink's at a time, so both figures carry the
// same granularity.
//
//   SIGGEN_TEST_STACK=pipewire ./build/test/bench/first_sound [rounds=8] [another build of ours]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "support/FifoRecorder.h"
#include "support/OfflineSignal.h"
#include "support/Process.h"
#include "support/SoundStack.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The meander sounds from its first frame: a player's first frame is heard
// as soon as it arrives.
const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};

void WriteWav(const fs::path& path, const std::vector<std::uint8_t>& pcm) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  const auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, out); };
  const auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, out); };
  std::fwrite("RIFF", 1, 4, out);
  u32(static_cast<std::uint32_t>(36 + pcm.size()));
  std::fwrite("WAVEfmt ", 1, 8, out);
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, out);
  u32(static_cast<std::uint32_t>(pcm.size()));
  std::fwrite(pcm.data(), 1, pcm.size(), out);
  std::fclose(out);
}

// One player's start: milliseconds from the start of `command` to its
// first sounding frame at the sink (negative when none came), and whether
// the sink has the stream whole from its first frame on (a start that lost
// its first buffer sounds later, and wrongly).
struct Start {
  double ms = -1;
  bool whole = false;
};

Start FirstSound(SoundStack& stack, const std::vector<std::string>& command, const fs::path& log) {
  constexpr std::size_t kCompared = 4096;
  FifoRecorder recorder(stack.FifoPath());
  const Clock::time_point start = Clock::now();
  Process player(command, log.string());
  std::size_t first = kNotFound;
  WaitUntil(
      [&] {
        first = FirstSoundingFrame(recorder.Samples());
        return first != kNotFound;
      },
      10s);
  Start result;
  if (first != kNotFound) {
    result.ms = std::chrono::duration<double, std::milli>(recorder.ArrivalOf(first) - start).count();
    recorder.WaitForFrames(first + kCompared, 10s);
    std::vector<std::int16_t> want = OfflineStream(1, kSettings);
    want.resize(2 * kCompared);
    const std::vector<std::int16_t> got = recorder.Samples();
    result.whole = got.size() >= 2 * (first + kCompared) && DifferingFrames(got, first, want) == 0;
  }
  player.Wait(20s);
  // The sink idles again before the next player starts.
  std::this_thread::sleep_for(300ms);
  return result;
}

void Print(const char* who, const std::vector<Start>& starts) {
  std::vector<double> ms;
  std::size_t whole = 0;
  for (const Start& s : starts) {
    ms.push_back(s.ms);
    whole += s.whole;
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty() || ms.front() < 0) {
    std::printf("%-8s no sound in some round\n", who);
    return;
  }
  std::printf("%-8s median %6.1f ms  worst %6.1f ms  (%zu rounds; whole from its first frame in %zu)\n", who,
              ms[ms.size() / 2], ms.back(), ms.size(), whole);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 8;
  std::unique_ptr<SoundStack> stack = MakeSoundStack();
  stack->Start();
  SettleSink(*stack);
  const std::string name = stack->Name();
  const char* peer = name == "PipeWire" ? "pw-play" : "paplay";
  char dir[] = "/tmp/siggen-firstsound-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const fs::path wav = fs::path(dir) / "tone.wav";
  WriteWav(wav, PlainStreamBytes(StreamFormat{44100, SampleFormat::S16}, 44100, kSettings));
  const std::string other = argc > 2 ? argv[2] : "";
  const auto ours = [&](const std::string& program) {
    return std::vector<std::string>{program, "-n", "-d", "1", "-l", "sine,1000,20000", "-r", "meander,440,15000"};
  };
  std::vector<Start> mine, theirs, others;
  for (int r = 0; r < rounds; ++r) {
    mine.push_back(FirstSound(*stack, ours(SIGGEN_APP_PATH), fs::path(dir) / "ours.log"));
    theirs.push_back(FirstSound(*stack, {peer, wav.string()}, fs::path(dir) / "peer.log"));
    if (!other.empty()) others.push_back(FirstSound(*stack, ours(other), fs::path(dir) / "other.log"));
  }
  std::printf("first sound on %s\n", name.c_str());
  Print("ours", mine);
  Print(peer, theirs);
  if (!other.empty()) Print("other", others);
  fs::remove_all(dir);
  return 0;
}
