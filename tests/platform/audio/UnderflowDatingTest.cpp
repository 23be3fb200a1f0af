// When a PulseAudio stream that ran dry went silent, on scripted timings:
// each case is the server's timings (a byte played at a moment), the
// underflow's place and when the program heard of it, and when playback
// started again; the stretch the listener heard nothing, or none.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/UnderflowDating.h"

namespace {

using platform::audio::UnderflowDating;
using Clock = UnderflowDating::Clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kBytesPerSecond = kRate * 4;

// Bytes played in `ms` milliseconds.
constexpr std::int64_t Bytes(std::int64_t ms) { return ms * kBytesPerSecond / 1000; }

struct Timing {
  std::int64_t read;
  std::chrono::milliseconds at;
};

struct DatingCase {
  std::string name;
  std::vector<Timing> timings;  // taken before the underflow
  std::chrono::milliseconds sinkLatency;
  std::int64_t underflowAt;          // byte
  std::chrono::milliseconds seenAt;  // when the program heard of it
  std::chrono::milliseconds restartAt;
  // The silence heard: from when, for how many milliseconds; none if empty.
  std::optional<std::chrono::milliseconds> silentFrom;
  std::chrono::milliseconds silentFor = 0ms;
};

void PrintTo(const DatingCase& c, std::ostream* os) { *os << c.name; }

std::vector<DatingCase> Cases() {
  return {
      // Timings a second apart at real time; the stream ran out at 3 s of
      // audio, heard of at once; playback again 1.5 s later: silent from
      // 3 s plus the sink's 50 ms for 1.45 s.
      {"HeardAtOnce", {{Bytes(1000), 1000ms}, {Bytes(2000), 2000ms}}, 50ms, Bytes(3000), 3000ms, 4500ms, 3050ms,
       1450ms},
      // The program was stopped and heard of it 800 ms late: the timing
      // before dates it, not the late word.
      {"HeardLate", {{Bytes(1000), 1000ms}, {Bytes(2000), 2000ms}}, 50ms, Bytes(3000), 3800ms, 4500ms, 3050ms,
       1450ms},
      // The server itself froze for a second before the stream ran out
      // (the newest timing lags real time): its sink was silent for that
      // second too, so the stretch is dated from the timing before the
      // freeze, as if the server had kept to real time: its length is all
      // the silence heard, the freeze's second and the underflow's.
      {"ServerFroze", {{Bytes(1000), 1000ms}, {Bytes(1500), 2500ms}}, 50ms, Bytes(2000), 3200ms, 4000ms, 2050ms,
       1950ms},
      // Playback came back before the sink had played what it held.
      {"RestartedInTime", {{Bytes(1000), 1000ms}, {Bytes(2000), 2000ms}}, 400ms, Bytes(2100), 2100ms, 2300ms,
       std::nullopt},
      // No timing before it: the word alone.
      {"NoTimingYet", {}, 0ms, Bytes(500), 600ms, 900ms, 600ms, 300ms},
  };
}

class UnderflowDatingTest : public testing::TestWithParam<DatingCase> {};

TEST_P(UnderflowDatingTest, DatesTheSilenceHeard) {
  const DatingCase& c = GetParam();
  const Clock::time_point zero = Clock::now();
  UnderflowDating dating(kBytesPerSecond, kRate);
  EXPECT_FALSE(dating.NoteStarted(zero)) << "the first start is no dropout";
  for (const Timing& t : c.timings) dating.NoteTiming(t.read, zero + t.at, c.sinkLatency);
  dating.NoteUnderflow(c.underflowAt, zero + c.seenAt);
  const std::optional<platform::DeviceDropout> lost = dating.NoteStarted(zero + c.restartAt);
  ASSERT_EQ(lost.has_value(), c.silentFrom.has_value());
  if (!lost) return;
  using Milliseconds = std::chrono::duration<double, std::milli>;
  EXPECT_NEAR(Milliseconds(lost->at - zero).count(), double(c.silentFrom->count()), 1.0);
  EXPECT_NEAR(double(lost->frames), double(c.silentFor.count()) * kRate / 1000.0, kRate / 1000.0);
  // Said once: a start that follows no underflow is none.
  EXPECT_FALSE(dating.NoteStarted(zero + c.restartAt + 10ms));
}

INSTANTIATE_TEST_SUITE_P(Timings, UnderflowDatingTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DatingCase>& info) { return info.param.name; });

}  // namespace
