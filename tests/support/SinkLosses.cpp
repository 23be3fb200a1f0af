#include "support/SinkLosses.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "support/LinesWith.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

bool Close(const std::vector<std::int16_t>& got, std::size_t g, const std::vector<std::int16_t>& want,
           std::size_t w, int lsb) {
  return std::abs(got[2 * g] - want[2 * w]) <= lsb && std::abs(got[2 * g + 1] - want[2 * w + 1]) <= lsb;
}
bool Silent(const std::vector<std::int16_t>& got, std::size_t g, int lsb) {
  return std::abs(got[2 * g]) <= lsb && std::abs(got[2 * g + 1]) <= lsb;
}

}  // namespace

// The gaps in the samples: walks the recording along the signal; where they
// part, the zeros there are inserted and the signal is found again further
// on (frames skipped) or at once.
std::vector<Stretch> SampleGaps(const std::vector<std::int16_t>& got, std::size_t start, std::size_t end,
                                const std::vector<std::int16_t>& want, const FifoRecorder& recorder,
                                std::string& trouble, int lsb, std::size_t reach) {
  constexpr std::size_t kMatch = 64;
  const std::size_t wanted = want.size() / 2;
  const Clock::time_point first = recorder.ArrivalOf(start);
  std::vector<Stretch> gaps;
  std::size_t g = start, w = 0;
  while (g < end && w < wanted) {
    if (Close(got, g, want, w, lsb)) {
      ++g, ++w;
      continue;
    }
    std::size_t zeros = 0;
    while (g + zeros < end && Silent(got, g + zeros, lsb)) ++zeros;
    const std::size_t from = g + zeros;
    if (from + kMatch > end) break;  // the end of the recording
    std::optional<std::size_t> skipped;
    for (std::size_t d = 0; w + d + kMatch <= wanted && d < 3 * kSinkRate && !skipped; ++d) {
      bool same = true;
      for (std::size_t k = 0; k < kMatch && same; ++k) same = Close(got, from + k, want, w + d + k, lsb);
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
  // The walk stops a match short of the recording's end.
  if (trouble.empty() && w + kMatch < reach)
    trouble = "the recording ends at signal frame " + std::to_string(w) + " of " + std::to_string(reach);
  return gaps;
}

// The sink's read times, as its lateness against the frame count: each
// read returns what the sink wrote at a cycle's start, so the frames
// before it were due by then. A cycle the sink did not write makes every
// later read a period later. Reads from sink frame `from` to `to`.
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
    l.late.push_back(t - double(due - start) / kSinkRate);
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
    // Dated where the skipped time began, as a player dates its loss.
    if (step * kSinkRate >= kSinkPeriod / 2) skipped.push_back({l.at[i] - step, step * kSinkRate});
  }
  return skipped;
}

double Lowest(const Lateness& l) {
  return l.late.empty() ? 0 : *std::min_element(l.late.begin(), l.late.end());
}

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
    const bool oneSided = (heardFrames == 0 && toldFrames >= kSinkPeriod / 2) ||
                          (toldFrames == 0 && heardFrames >= kSinkPeriod / 2);
    if (std::fabs(heardFrames - toldFrames) >= kSinkPeriod || oneSided)
      problems << "around " << from << " s: the sink lost " << heardFrames << " frames, the program told "
               << toldFrames << "\n";
    i = j;
  }
  return problems.str();
}

}  // namespace testsupport
