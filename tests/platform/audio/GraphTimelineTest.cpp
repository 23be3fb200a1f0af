// The loss accounting of a PipeWire playback stream, on scripted readings:
// each case is a run of what pw_stream_get_time_n reports in the stream's
// process callbacks (now, ticks, rate, queued) with the frames the stream
// has given and gives, and the loss the sink shows in it, or none.
//
// The readings follow libpipewire 0.3.65 (src/pipewire/stream.c): each
// graph cycle takes the stream's next queued buffer and copies the driver's
// position (clock.position, advanced by each cycle's duration at the
// driver's rate) and the count of frames taken into the stream's time; the
// callback then runs on the thread loop and reads them together. queued is
// what is queued less what the graph has taken. A new driver keeps ticks
// where they were for its first cycle; starting a paused stream makes one
// reading of its own that counts every queued frame as taken. The literal
// tables are readings logged from a real stream on the private stack (a
// 44100 Hz graph on its dummy driver, node.latency 8192/44100).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/audio/GraphTimeline.h"

namespace {

using platform::audio::GraphLoss;
using platform::audio::GraphReading;
using platform::audio::GraphTimeline;

constexpr std::uint32_t kRate = 44100;

// A graph and one stream in it, cycle by cycle: the stream keeps `ahead`
// buffers queued, each asked for at the period of the cycle its callback
// follows.
class Graph {
 public:
  explicit Graph(std::uint32_t ahead = 1) : ahead_(ahead) {}

  // One cycle of `period` frames of the graph's clock. The graph takes the
  // oldest queued buffer unless `starved` (the stream missed the cycle,
  // or its queue was empty); the callback after it reads the time unless
  // `late` (it runs after a later cycle, or not at all), and gives a
  // buffer for each one taken.
  void Cycle(std::uint64_t period, bool starved = false, bool late = false) {
    if (!starved && !buffers_.empty()) {
      taken_ += buffers_.front();
      buffers_.erase(buffers_.begin());
    }
    cycleTicks_ = ticks_;
    cycleNow_ = now_;
    ticks_ += period;
    now_ += std::int64_t(period) * 1000000000 / rate_;
    if (!late) Callback(FramesAt(period));
  }
  // The callback: reads the time of the last cycle and tops the queue up
  // with buffers of `frames` frames.
  void Callback(std::uint64_t frames) {
    GraphReading r;
    r.now = cycleNow_;
    r.ticks = cycleTicks_;
    r.rate = rate_;
    r.given = given_;
    r.queued = given_ - taken_;
    r.frames = frames;
    Note(r);
    while (buffers_.size() < ahead_) {
      buffers_.push_back(frames);
      given_ += frames;
    }
  }
  void Note(const GraphReading& r) {
    GraphLoss loss;
    if (timeline.Note(r, loss)) losses.push_back(loss);
  }
  // A cycle of a stream fed in the cycle itself (a real-time callback):
  // the callback reads this cycle's time and fills the buffer the cycle
  // plays, counted as given at once; `late`, it missed the cycle, which
  // ran without it.
  void RealtimeCycle(std::uint64_t period, bool late = false) {
    const std::uint64_t frames = FramesAt(period);
    if (!late) {
      GraphReading r;
      r.now = now_;
      r.ticks = ticks_;
      r.rate = rate_;
      r.given = given_ + frames;
      r.queued = 0;
      r.frames = frames;
      Note(r);
      given_ += frames;
      taken_ += frames;
    }
    ticks_ += period;
    now_ += std::int64_t(period) * 1000000000 / rate_;
  }
  void Play(int cycles, std::uint64_t period = 2048) {
    for (int i = 0; i < cycles; ++i) Cycle(period);
  }
  // The stream's frames in a cycle of `period` frames at the graph's rate.
  std::uint64_t FramesAt(std::uint64_t period) const { return period * kRate / rate_; }

  // The graph runs at `rate` from the next cycle; the buffers queued are
  // played out in full at it (libpipewire's converter keeps what a cycle
  // leaves, and asks for less): here they are the new rate's at once.
  void SetRate(std::uint32_t rate) {
    rate_ = rate;
    for (std::uint64_t& buffer : buffers_) {
      given_ = given_ - buffer + FramesAt(2048);
      buffer = FramesAt(2048);
    }
  }
  // A new driver: the position libpipewire reports goes on from where the
  // old one left it, held for the new one's first cycle.
  void NewDriver() { ticks_ = cycleTicks_; }
  // The driver runs `cycles` cycles without the stream (it is paused).
  void RunWithout(int cycles, std::uint64_t period = 2048) {
    ticks_ += cycles * period;
    now_ += std::int64_t(cycles * period) * 1000000000 / rate_;
  }
  // libpipewire's reading when it starts a paused stream: the driver's
  // present time, everything queued counted as taken.
  void StartReading() {
    GraphReading r;
    r.now = cycleNow_;
    r.ticks = cycleTicks_;
    r.rate = rate_;
    r.given = given_;
    r.queued = 0;
    r.frames = FramesAt(2048);
    timeline.Paused();
    Note(r);
  }
  // Flushed: the queue is dropped and the counts start again.
  void Flush() {
    timeline.Flushed(cycleNow_);
    buffers_.clear();
    given_ = taken_ = 0;
    // A callback asked for before the flush reads the old cycle's count
    // of frames taken against the new count given.
    GraphReading stale;
    stale.now = cycleNow_;
    stale.ticks = cycleTicks_;
    stale.rate = rate_;
    stale.given = 0;
    stale.queued = ~std::uint64_t{0} - 4095;  // 0 less the old count, as libpipewire's unsigned sum gives
    stale.frames = 2048;
    Note(stale);
  }

  GraphTimeline timeline{kRate};
  std::vector<GraphLoss> losses;

 private:
  const std::uint32_t ahead_;
  std::vector<std::uint64_t> buffers_;
  std::uint32_t rate_ = kRate;
  std::uint64_t ticks_ = 4096;
  std::int64_t now_ = 1000000000;
  std::uint64_t cycleTicks_ = 0;
  std::int64_t cycleNow_ = 0;
  std::uint64_t given_ = 0, taken_ = 0;
};

TEST(GraphTimelineTest, SteadyPlayLosesNothing) {
  Graph graph;
  graph.Play(500);
  EXPECT_TRUE(graph.losses.empty());
}

TEST(GraphTimelineTest, AMissedCycleIsOnePeriodOfSilenceReportedOnce) {
  Graph graph;
  graph.Play(20);
  graph.Cycle(2048, true, true);
  graph.Play(20);
  ASSERT_EQ(graph.losses.size(), 1u);
  EXPECT_EQ(graph.losses[0].frames, 2048u);
  EXPECT_FALSE(graph.losses[0].skipped);
}

// The loss is told only once the next reading agrees: the reading that
// first shows it is not enough.
TEST(GraphTimelineTest, ALossWaitsForTheReadingThatConfirmsIt) {
  Graph graph;
  graph.Play(20);
  graph.Cycle(2048, true, true);
  graph.Cycle(2048);
  EXPECT_TRUE(graph.losses.empty());
  graph.Cycle(2048);
  EXPECT_EQ(graph.losses.size(), 1u);
}

// Another client asks for 256 frames and leaves: the buffer asked for at
// 2048 plays out over eight short cycles (no callback until it is used
// up), and at the return the buffer asked for at 256 is all the long
// cycle gets: 1792 frames of silence there, and the callback asks for the
// rest of that cycle, which plays a cycle later. Then from the real log:
// the sink showed 2048 frames of silence inserted.
TEST(GraphTimelineTest, PeriodDownAndBackUpTellsTheSilenceAtTheReturn) {
  Graph graph;
  graph.Play(30);
  // Down: the 2048-frame buffer covers eight cycles of 256.
  graph.Cycle(256);
  for (int i = 0; i < 6; ++i) graph.Cycle(256, true, true);
  graph.Cycle(256, true);
  graph.Play(100, 256);
  EXPECT_TRUE(graph.losses.empty()) << graph.losses[0].frames;
  // Logged: the last short cycles and the return, as read.
  struct Row {
    std::int64_t nowUs;
    std::uint64_t ticks, played, frames;
  };
  const Row rows[] = {{2583220, 114176, 110336, 256},  {2589025, 114432, 110592, 256},
                      {2594830, 114688, 110848, 1792}, {2600635, 116736, 112640, 2048},
                      {2647075, 118784, 114688, 2048}, {2693515, 120832, 116736, 2048},
                      {2739955, 122880, 118784, 2048}, {2786394, 124928, 120832, 2048}};
  GraphTimeline timeline(kRate);
  std::vector<GraphLoss> losses;
  for (const Row& row : rows) {
    GraphReading r;
    r.now = row.nowUs * 1000;
    r.ticks = row.ticks;
    r.rate = kRate;
    r.given = row.played;
    r.queued = 0;
    r.frames = row.frames;
    GraphLoss loss;
    if (timeline.Note(r, loss)) losses.push_back(loss);
  }
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_EQ(losses[0].frames, 2048u);
  EXPECT_FALSE(losses[0].skipped);
  // Inserted where the short cycles ended, within a period.
  EXPECT_NEAR(double(losses[0].at), 2594830000.0, 2048e9 / kRate);
}

// Fed in the cycle itself, the stream has no buffer of another period in
// hand: a new period, down or up, is no loss; a cycle missed is one
// period of silence, told once, at any period.
TEST(GraphTimelineTest, ARealtimeStreamLosesOnlyTheCyclesItMisses) {
  struct Row {
    const char* name;
    std::uint64_t missedPeriod;  // 0: none missed
    std::uint64_t lost;
  };
  const Row rows[] = {{"period down and back", 0, 0},
                      {"a cycle missed at 256", 256, 256},
                      {"a cycle missed at 2048", 2048, 2048}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Graph graph;
    for (int i = 0; i < 30; ++i) graph.RealtimeCycle(2048);
    for (int i = 0; i < 50; ++i) graph.RealtimeCycle(256, row.missedPeriod == 256 && i == 20);
    for (int i = 0; i < 30; ++i) graph.RealtimeCycle(2048, row.missedPeriod == 2048 && i == 10);
    if (row.lost == 0) {
      EXPECT_TRUE(graph.losses.empty()) << graph.losses[0].frames;
      continue;
    }
    ASSERT_EQ(graph.losses.size(), 1u);
    EXPECT_EQ(graph.losses[0].frames, row.lost);
    EXPECT_FALSE(graph.losses[0].skipped);
  }
}

// A callback that reads the cycle in the middle of a long buffer's play
// shows the stream ahead of the graph by what is left of it: no loss.
TEST(GraphTimelineTest, ABufferOfTheOldPeriodStillPlayingIsNoLoss) {
  Graph graph;
  graph.Play(30);
  for (int i = 0; i < 8; ++i) graph.Cycle(256, i > 0);
  graph.Play(50, 256);
  EXPECT_TRUE(graph.losses.empty()) << graph.losses[0].frames;
}

// The graph forced from 44100 to 48000 Hz, from the real log: libpipewire
// suspends and pauses the stream, the reading at its start repeats the
// last cycle's time, and the first cycle at the new rate finds a buffer
// the graph took but did not play: 2048 frames (the converter's), within
// a period.
TEST(GraphTimelineTest, ARateChangeTellsWhatTheGraphTookAndDropped) {
  struct Row {
    std::int64_t nowUs;
    std::uint64_t ticks;
    std::uint32_t rate;
    std::uint64_t played, frames;
    bool paused;
  };
  const Row rows[] = {
      {1300317, 59392, 44100, 57344, 2048, false}, {1346757, 61440, 44100, 59392, 2048, false},
      {1393197, 63488, 44100, 61440, 2048, false}, {1439637, 65536, 44100, 63488, 2048, false},
      {1439637, 65536, 48000, 65536, 2048, true},  {1482592, 67584, 48000, 67584, 1748, false},
      {1525259, 69632, 48000, 69332, 1881, false}, {1567926, 71680, 48000, 71213, 1882, false},
      {1610593, 73728, 48000, 73095, 1882, false}, {1653260, 75776, 48000, 74977, 1881, false},
      {1695927, 77824, 48000, 76858, 1882, false}, {1738594, 79872, 48000, 78740, 1881, false}};
  GraphTimeline timeline(kRate);
  std::vector<GraphLoss> losses;
  for (const Row& row : rows) {
    if (row.paused) timeline.Paused();
    GraphReading r;
    r.now = row.nowUs * 1000;
    r.ticks = row.ticks;
    r.rate = row.rate;
    r.given = row.played;
    r.queued = 0;
    r.frames = row.frames;
    GraphLoss loss;
    if (timeline.Note(r, loss)) losses.push_back(loss);
  }
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_TRUE(losses[0].skipped);
  EXPECT_NEAR(double(losses[0].frames), 2048, 2048);
}

// 44100 to 48000 and back: at 48000 a period of 2048 is 1881.6 of the
// stream's frames, asked for as 1881 or 1882. Nothing lost at either
// switch where the converter carries what is left; a cycle missed at either
// rate is a period at that rate.
TEST(GraphTimelineTest, RatesBothWaysCountEachCycleAtItsOwnRate) {
  Graph graph;
  graph.Play(20);
  graph.SetRate(48000);
  graph.Play(100);
  EXPECT_TRUE(graph.losses.empty()) << graph.losses[0].frames;
  graph.Cycle(2048, true, true);
  graph.Play(20);
  ASSERT_EQ(graph.losses.size(), 1u);
  EXPECT_NEAR(double(graph.losses[0].frames), 2048.0 * kRate / 48000, 4);
  graph.SetRate(kRate);
  graph.Play(100);
  ASSERT_EQ(graph.losses.size(), 1u) << graph.losses.back().frames;
  graph.Cycle(2048, true, true);
  graph.Play(20);
  ASSERT_EQ(graph.losses.size(), 2u);
  EXPECT_EQ(graph.losses[1].frames, 2048u);
}

// A move to another sink's driver: libpipewire holds the position for the
// new driver's first cycle. That cycle played a period: no loss, and a
// cycle missed after it is still one period.
TEST(GraphTimelineTest, ANewDriverHoldingThePositionIsNoLoss) {
  Graph graph;
  graph.Play(20);
  graph.NewDriver();
  graph.Play(20);
  EXPECT_TRUE(graph.losses.empty()) << graph.losses[0].frames;
  graph.Cycle(2048, true, true);
  graph.Play(20);
  ASSERT_EQ(graph.losses.size(), 1u);
  EXPECT_EQ(graph.losses[0].frames, 2048u);
}

// The move from the real log: paused, libpipewire's start reading, and the
// next cycle on the new sink two periods on with two buffers taken.
TEST(GraphTimelineTest, AMoveToAnotherSinkAsLoggedIsNoLoss) {
  struct Row {
    std::int64_t nowUs;
    std::uint64_t ticks, played;
    bool paused;
  };
  const Row rows[] = {{1346757, 61440, 59392, false}, {1393197, 63488, 61440, false},
                      {1439637, 65536, 63488, false}, {1439637, 65536, 65536, true},
                      {1508629, 69632, 67584, false}, {1555069, 71680, 69632, false},
                      {1601509, 73728, 71680, false}, {1647949, 75776, 73728, false}};
  GraphTimeline timeline(kRate);
  std::vector<GraphLoss> losses;
  for (const Row& row : rows) {
    if (row.paused) timeline.Paused();
    GraphReading r;
    r.now = row.nowUs * 1000;
    r.ticks = row.ticks;
    r.rate = kRate;
    r.given = row.played;
    r.queued = 0;
    r.frames = 2048;
    GraphLoss loss;
    if (timeline.Note(r, loss)) losses.push_back(loss);
  }
  EXPECT_TRUE(losses.empty()) << losses[0].frames;
}

// Paused while the driver stops: nothing runs, nothing is lost. Paused
// while the driver runs on for other streams: the sink plays those cycles
// without this one, and that is heard.
TEST(GraphTimelineTest, APauseIsALossOnlyWhereTheGraphRanWithoutTheStream) {
  Graph graph(2);
  graph.Play(20);
  graph.StartReading();
  graph.Play(20);
  EXPECT_TRUE(graph.losses.empty()) << graph.losses[0].frames;
  graph.RunWithout(5);
  graph.StartReading();
  graph.Play(20);
  ASSERT_EQ(graph.losses.size(), 1u);
  EXPECT_EQ(graph.losses[0].frames, 5u * 2048);
  EXPECT_FALSE(graph.losses[0].skipped);
}

// A flush drops the queue on purpose: no loss, stale readings skipped, and
// losses after it found as before.
TEST(GraphTimelineTest, AFlushIsNoLossAndCountingGoesOn) {
  Graph graph;
  graph.Play(20);
  graph.Flush();
  graph.Play(20);
  EXPECT_TRUE(graph.losses.empty()) << graph.losses[0].frames;
  graph.Cycle(2048, true, true);
  graph.Play(20);
  ASSERT_EQ(graph.losses.size(), 1u);
  EXPECT_EQ(graph.losses[0].frames, 2048u);
}

// A callback late enough to read the cycle after the one that asked for it
// (the stream keeps two buffers queued, so that cycle found audio): the
// position and the frames taken are of the same cycle, and nothing is lost.
// A reading of the same cycle twice is not used twice.
TEST(GraphTimelineTest, ALateCallbackReadingALaterCycleIsNoLoss) {
  Graph graph(2);
  graph.Play(20);
  graph.Cycle(2048, false, true);
  graph.Play(20);
  EXPECT_TRUE(graph.losses.empty()) << graph.losses[0].frames;
}

// The program held up for 1.5 s: the graph ran 32 cycles with nothing
// queued (the last before the callback ran again too). One loss, its
// length exact, told at the second reading after.
TEST(GraphTimelineTest, ACallbackAfterALongStallTellsTheWholeStallOnce) {
  Graph graph;
  graph.Play(20);
  for (int i = 0; i < 32; ++i) graph.Cycle(2048, i > 0, true);
  graph.Play(20);
  ASSERT_EQ(graph.losses.size(), 1u);
  EXPECT_EQ(graph.losses[0].frames, 32u * 2048);
}

}  // namespace
