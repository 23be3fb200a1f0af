// Playing without a window on a private PipeWire stack while the graph
// changes under the stream: another client asks for a period of 256 frames,
// plays a second of silence and leaves, twice, so the graph's period goes
// from 2048 down to 256 and back. Whatever the sink did not play of the
// signal must be reported, each stretch with its length within a period,
// and nothing reported where the sink played it all.
//
// What the sink did not play, from the recording: zeros inserted and frames
// skipped (found by aligning the samples with the signal made offline), and
// cycles the graph ran without the stream, which a pipe sink does not write
// at all (found by the time: from there on its data arrive a period later
// than their count says). A busy machine may lose more than the switches
// do; that passes as long as it is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/OfflineSignal.h"
#include "support/PipeWireStack.h"
#include "support/Process.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRate = 44100;
constexpr std::size_t kPeriod = 2048;  // the graph's period with the program alone
const StereoSettings kSettings{{Sine, 1000, 20000}, {Meander, 440, 15000}};

// A stretch of the signal the sink did not play: where (seconds after the
// first sound arrived) and how many frames.
struct Stretch {
  double at;
  double frames;
  std::size_t zeros = 0;  // of them, zeros inserted (the rest skipped)
};

// A WAV file of `frames` frames of stereo 16-bit silence.
void WriteSilentWav(const fs::path& path, std::uint32_t frames, std::uint32_t rate = kRate) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = frames * 4;
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  const std::vector<char> zeros(bytes, 0);
  out.write(zeros.data(), bytes);
}

// Another client mixing into the sink moves the stream's samples by a
// least significant bit or two.
bool Close(const std::vector<std::int16_t>& got, std::size_t g, const std::vector<std::int16_t>& want,
           std::size_t w) {
  return std::abs(got[2 * g] - want[2 * w]) <= 2 && std::abs(got[2 * g + 1] - want[2 * w + 1]) <= 2;
}
bool Silent(const std::vector<std::int16_t>& got, std::size_t g) {
  return std::abs(got[2 * g]) <= 2 && std::abs(got[2 * g + 1]) <= 2;
}

// The gaps in the samples: walks the recording along the signal; where they
// part, the zeros there are inserted and the signal is found again further
// on (frames skipped) or at once.
std::vector<Stretch> SampleGaps(const std::vector<std::int16_t>& got, std::size_t start, std::size_t end,
                                const std::vector<std::int16_t>& want, const FifoRecorder& recorder,
                                std::string& trouble) {
  constexpr std::size_t kMatch = 64;
  const std::size_t wanted = want.size() / 2;
  const Clock::time_point first = recorder.ArrivalOf(start);
  std::vector<Stretch> gaps;
  std::size_t g = start, w = 0;
  while (g < end && w < wanted) {
    if (Close(got, g, want, w)) {
      ++g, ++w;
      continue;
    }
    std::size_t zeros = 0;
    while (g + zeros < end && Silent(got, g + zeros)) ++zeros;
    const std::size_t from = g + zeros;
    if (from + kMatch > end) break;  // the end of the recording
    std::optional<std::size_t> skipped;
    for (std::size_t d = 0; w + d + kMatch <= wanted && d < 3 * kRate && !skipped; ++d) {
      bool same = true;
      for (std::size_t k = 0; k < kMatch && same; ++k) same = Close(got, from + k, want, w + d + k);
      if (same) skipped = d;
    }
    if (!skipped) {
      trouble = "the signal is not found again after sink frame " + std::to_string(g - start);
      break;
    }
    gaps.push_back({std::chrono::duration<double>(recorder.ArrivalOf(g) - first).count(),
                    double(zeros + *skipped), zeros});
    g = from;
    w += *skipped;
  }
  return gaps;
}

// The sink's read times, as its lateness against the frame count: each
// read returns what the sink wrote at a cycle's start, so the frames
// before it were due by then. A cycle the sink did not write makes every
// later read a period later. Reads from sink frame `from` to `to`.
struct Lateness {
  std::vector<double> at, late;  // seconds after the first sound arrived
};
Lateness LatenessOf(const std::vector<FifoRecorder::Arrival>& arrivals, std::size_t start, std::size_t from,
                    std::size_t to) {
  Lateness l;
  std::size_t before = 0;
  std::optional<Clock::time_point> first;
  for (const auto& [frames, at] : arrivals) {
    const std::size_t due = before;
    before = frames;
    if (due < start) continue;
    if (!first) first = at;
    if (due < from || due >= to) continue;
    const double t = std::chrono::duration<double>(at - *first).count();
    l.at.push_back(t);
    l.late.push_back(t - double(due - start) / kRate);
  }
  return l;
}

// Within a stretch at one period: a lasting step up of the lateness (the
// lowest from there on rises) of half a long period or more is time the
// sink skipped. (Across a change of period the sink's writes move within
// the cycle, so stretches at different periods are not compared this way.)
std::vector<Stretch> SkippedCycles(const Lateness& l) {
  std::vector<double> lowestFrom(l.late.size());
  double lowest = 1e9;
  for (std::size_t i = l.late.size(); i-- > 0;) lowestFrom[i] = lowest = std::min(lowest, l.late[i]);
  std::vector<Stretch> skipped;
  for (std::size_t i = 1; i < l.late.size(); ++i) {
    const double step = lowestFrom[i] - lowestFrom[i - 1];
    if (step * kRate >= kPeriod / 2) skipped.push_back({l.at[i], step * kRate});
  }
  return skipped;
}

double Lowest(const Lateness& l) {
  return l.late.empty() ? 0 : *std::min_element(l.late.begin(), l.late.end());
}

struct Report {
  double at;
  double frames;
};

std::vector<Report> Reports(const std::string& err) {
  std::vector<Report> reports;
  for (const std::string& line : LinesWith(err, "dropout at ")) {
    const std::size_t at = line.find("dropout at ") + 11;
    const std::size_t frames = line.find(" ms (");
    if (frames == std::string::npos) continue;
    reports.push_back({std::atof(line.c_str() + at), std::atof(line.c_str() + frames + 5)});
  }
  return reports;
}

// Sink stretches and reports near each other in time (a device tells
// silences less than a quarter second apart as one loss): in each group
// the lengths agree within a period, and neither side has one of half a
// period or more that the other lacks (the sink's own glitches of a short
// period are within that).
struct Window {
  double from, to;  // seconds after the first sound arrived
};

std::string Unmatched(std::vector<Stretch> heard, const std::vector<Report>& reports,
                      const std::vector<Window>& rounds) {
  struct Mark {
    double at;
    double heard, told;
  };
  std::vector<Mark> marks;
  for (const Stretch& s : heard) marks.push_back({s.at, s.frames, 0});
  // Reports count from the run's start, a little before its first sound
  // reached the sink.
  for (const Report& r : reports) marks.push_back({r.at - 0.1, 0, r.frames});
  // What falls in the time of a round (the other client's start, play and
  // end, and the settling after it) is one group: the switches' losses may
  // be told and seen a little apart.
  for (Mark& m : marks)
    for (const Window& w : rounds)
      if (m.at >= w.from && m.at <= w.to) m.at = w.from;
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
  std::ostringstream problems;
  for (std::size_t i = 0; i < marks.size();) {
    double heardFrames = 0, toldFrames = 0, last = marks[i].at;
    const double from = marks[i].at;
    std::size_t j = i;
    for (; j < marks.size() && marks[j].at <= last + 0.6; ++j) {
      heardFrames += marks[j].heard;
      toldFrames += marks[j].told;
      last = marks[j].at;
    }
    // Within a period; a stretch of half a period or more on one side
    // only is a loss untold or one told that the sink did not show.
    const bool oneSided = (heardFrames == 0 && toldFrames >= kPeriod / 2) ||
                          (toldFrames == 0 && heardFrames >= kPeriod / 2);
    if (std::fabs(heardFrames - toldFrames) >= kPeriod || oneSided)
      problems << "around " << from << " s: the sink lost " << heardFrames << " frames, the program told "
               << toldFrames << "\n";
    i = j;
  }
  return problems.str();
}

class PipeWireGraphChangeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { stack_ = std::make_unique<PipeWireStack>(); }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    if (!stack_->Running()) stack_->Start();
    char dir[] = "/tmp/siggen-pwchange-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static inline std::unique_ptr<PipeWireStack> stack_;
  fs::path dir_;
};

TEST_F(PipeWireGraphChangeTest, PeriodDownAndBackTellsEveryLossTheSinkShows) {
  const fs::path wav = dir_ / "short.wav";
  WriteSilentWav(wav, kRate);
  FifoRecorder recorder(stack_->FifoPath());
  Process player({SIGGEN_APP_PATH, "-n", "-d", "9", "-l", "sine,1000,20000", "-r", "meander,440,15000"},
                 (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(kRate, 10s)) << "nothing reached the sink";
  std::vector<std::pair<std::size_t, std::size_t>> roundFrames;  // sink frames when each began and ended
  for (int round = 0; round < 2; ++round) {
    const std::size_t roundFrom = recorder.FrameCount();
    Process other({"pw-play", "--latency=256", wav.string()}, (dir_ / "pw-play.log").string());
    const std::optional<int> status = other.Wait(15s);
    ASSERT_TRUE(status.has_value()) << "pw-play did not end";
    ASSERT_EQ(*status, 0) << "pw-play failed";
    roundFrames.emplace_back(roundFrom, recorder.FrameCount());
    // The program alone again for a second before the next round.
    ASSERT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kRate, 10s));
  }
  const std::optional<int> status = player.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  std::stringstream text;
  text << std::ifstream(dir_ / "err").rdbuf();
  const std::string err = text.str();
  EXPECT_TRUE(*status == 0 || *status == 3) << err;  // 3: it lost sound, and said so

  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = FirstSoundingFrame(got);
  ASSERT_NE(start, kNotFound);
  const std::size_t end = LastSoundingFrame(got) + 1;
  const std::vector<std::int16_t> want = OfflineStream(9 * kRate / kBlockFrames + 2, kSettings);
  std::string trouble;
  std::vector<Stretch> heard = SampleGaps(got, start, end, want, recorder, trouble);
  EXPECT_EQ(trouble, "") << err;
  // The program alone: before the first round, between them, after the
  // last (from a while after the other client ended, when the graph has
  // its long period again). Cycles skipped within each, and the lasting
  // lateness a round added from one to the next.
  const std::vector<FifoRecorder::Arrival> arrivals = recorder.Arrivals();
  const Clock::time_point first = recorder.ArrivalOf(start);
  const auto secondsAt = [&](std::size_t frame) {
    return std::chrono::duration<double>(recorder.ArrivalOf(frame) - first).count();
  };
  constexpr std::size_t kSettle = kRate * 3 / 10;
  std::vector<Lateness> alone{LatenessOf(arrivals, start, start, roundFrames[0].first)};
  std::vector<Window> rounds;
  for (std::size_t r = 0; r < roundFrames.size(); ++r) {
    const std::size_t next = r + 1 < roundFrames.size() ? roundFrames[r + 1].first : end;
    alone.push_back(LatenessOf(arrivals, start, roundFrames[r].second + kSettle, next));
    rounds.push_back({secondsAt(roundFrames[r].first) - 0.2, secondsAt(roundFrames[r].second + kSettle) + 0.5});
  }
  for (std::size_t k = 0; k < alone.size(); ++k) {
    const std::vector<Stretch> skipped = SkippedCycles(alone[k]);
    heard.insert(heard.end(), skipped.begin(), skipped.end());
    if (k == 0 || alone[k].late.empty() || alone[k - 1].late.empty()) continue;
    const double step = (Lowest(alone[k]) - Lowest(alone[k - 1])) * kRate;
    if (step >= kPeriod / 2) heard.push_back({rounds[k - 1].from + 0.2, step});
  }
  std::ostringstream seen;
  for (const Stretch& s : heard)
    seen << "  " << s.frames << " frames at " << s.at << " s (" << s.zeros << " zeros inserted)\n";
  // For the log: what the sink showed, and what the program told.
  std::cout << "the sink:\n" << seen.str() << "the program:\n" << err;
  EXPECT_EQ(Unmatched(heard, Reports(err), rounds), "") << "the sink:\n" << seen.str() << "the program:\n" << err;
}

// The graph forced to 48000 Hz for a while (as a desktop's settings or a
// client that asks for its rate do), then let go back to 44100: the
// program says when its stream is resampled and when it no longer is, once
// each, in that order.
class PipeWireRateChangeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    stack_ = std::make_unique<PipeWireStack>(PipeWireGraph{kRate, PipeSinkFormat{}, 0, 48000});
  }
  static void TearDownTestSuite() { stack_.reset(); }
  void SetUp() override {
    if (!stack_->Running()) stack_->Start();
    char dir[] = "/tmp/siggen-pwrate-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static inline std::unique_ptr<PipeWireStack> stack_;
  fs::path dir_;
};

TEST_F(PipeWireRateChangeTest, RateAwayAndBackIsToldBothWays) {
  FifoRecorder recorder(stack_->FifoPath());
  Process player({SIGGEN_APP_PATH, "-n", "-d", "7", "-l", "sine,1000,20000", "-r", "meander,440,15000"},
                 (dir_ / "err").string());
  ASSERT_TRUE(recorder.WaitForPlaying(kRate, 10s)) << "nothing reached the sink";
  const auto forceRate = [&](const char* rate) {
    Process setting({"pw-metadata", "-n", "settings", "0", "clock.force-rate", rate},
                    (dir_ / "pw-metadata.log").string());
    const std::optional<int> status = setting.Wait(10s);
    return status.has_value() && *status == 0;
  };
  ASSERT_TRUE(forceRate("48000"));
  // Two seconds of the sink's at the other rate.
  EXPECT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + 2 * kRate, 10s));
  // A running graph keeps its rate when only let go: forced back, then let go.
  ASSERT_TRUE(forceRate("44100"));
  EXPECT_TRUE(recorder.WaitForFrames(recorder.FrameCount() + kRate / 2, 10s));
  ASSERT_TRUE(forceRate("0"));
  const std::optional<int> status = player.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "it did not end at its duration";
  std::stringstream text;
  text << std::ifstream(dir_ / "err").rdbuf();
  const std::string err = text.str();
  EXPECT_TRUE(*status == 0 || *status == 3) << err;  // 3: the switches lost sound, and said so
  const std::string away = "signal-generator: resampled to 48000 Hz by the server\n";
  const std::string back = "signal-generator: no longer resampled: the server plays 44100 Hz again\n";
  EXPECT_EQ(LinesWith(err, "resampled").size(), 2u) << err;
  const std::size_t awayAt = err.find(away), backAt = err.find(back);
  ASSERT_NE(awayAt, std::string::npos) << err;
  ASSERT_NE(backAt, std::string::npos) << err;
  EXPECT_LT(awayAt, backAt) << err;
}

}  // namespace
