#pragma once

// What a sink's recording shows the sink did not play of a signal, and
// whether a player's dropout reports match it: for tests on PipeWire's
// pipe sink, which writes nothing for a cycle the graph ran without the
// stream, so that time shows a loss as well as the samples do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/FifoRecorder.h"

namespace testsupport {

// The graph's rate and its period with one client alone.
inline constexpr std::size_t kSinkRate = 44100;
inline constexpr std::size_t kSinkPeriod = 2048;

// A stretch of the signal the sink did not play: where (seconds after the
// first sound arrived) and how many frames.
struct Stretch {
  double at;
  double frames;
  std::size_t zeros = 0;  // of them, zeros inserted (the rest skipped)
};

// The gaps in the samples of `got` from sink frame `start` to `end` against
// the signal `want`: zeros inserted, frames skipped. A sample within
// `lsb` of the signal's is the signal's (another client mixing into the
// sink moves them by an LSB or two; a stream alone on its sink is exact).
// Where the signal is not found again, or the recording ends before signal
// frame `reach` (all that was played), `trouble` says so.
std::vector<Stretch> SampleGaps(const std::vector<std::int16_t>& got, std::size_t start, std::size_t end,
                                const std::vector<std::int16_t>& want, const FifoRecorder& recorder,
                                std::string& trouble, int lsb, std::size_t reach = 0);

// The sink's read times, as its lateness against the frame count, from
// sink frame `from` to `to` (the signal starting at `start`).
struct Lateness {
  std::vector<double> at, late;  // seconds after the first sound arrived
};
Lateness LatenessOf(const std::vector<FifoRecorder::Arrival>& arrivals, std::size_t start, std::size_t from,
                    std::size_t to);

// Cycles the sink skipped within a stretch at one period.
std::vector<Stretch> SkippedCycles(const Lateness& l);
double Lowest(const Lateness& l);

// A player's "dropout at" lines: when, and how many frames.
struct Report {
  double at;
  double frames;
};
std::vector<Report> Reports(const std::string& err);

// Stretches of time in which whatever is seen or told counts as one group.
struct Window {
  double from, to;  // seconds after the first sound arrived
};
// What the sink showed and the reports do not match, in words; "" when
// every loss shown was told and every loss told was shown.
std::string Unmatched(std::vector<Stretch> heard, const std::vector<Report>& reports,
                      const std::vector<Window>& rounds);

}  // namespace testsupport
