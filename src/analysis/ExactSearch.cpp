/*
 * Exhaustive searches over stereo samples, all walking from frame 0 upwards. The two run searches
 * try every start in the haystack and drop it at the first mismatch, so the earliest match wins
 * and repetitive material costs most, up to starts times run length.
 */
#include "analysis/ExactSearch.h"

#include <algorithm>
#include <cstdlib>

namespace analysis {

std::optional<std::int64_t> FindRun(const StereoView& haystack, const StereoView& needle, std::int64_t from,
                                    std::int64_t length) {
  // An empty run counts as not found rather than as matching at frame 0.
  if (length <= 0 || from < 0 || from + length > needle.frames()) return std::nullopt;
  // Negative when the haystack is shorter than the run, so the loop is skipped. With 10 frames and
  // a run of 4, the last start is 6.
  const std::int64_t last = haystack.frames() - length;
  for (std::int64_t start = 0; start <= last; ++start) {
    std::int64_t k = 0;
    while (k < length && haystack.sameFrame(start + k, needle, from + k)) ++k;
    if (k == length) return start;
  }
  return std::nullopt;
}

std::optional<std::int64_t> FindChannelRun(const StereoView& haystack, const StereoView& needle, int channel,
                                           std::int64_t from, std::int64_t length) {
  if (length <= 0 || from < 0 || from + length > needle.frames()) return std::nullopt;
  const std::int64_t last = haystack.frames() - length;
  for (std::int64_t start = 0; start <= last; ++start) {
    std::int64_t k = 0;
    while (k < length && haystack.at(start + k, channel) == needle.at(from + k, channel)) ++k;
    if (k == length) return start;
  }
  return std::nullopt;
}

std::optional<std::int64_t> FirstFrameReaching(const StereoView& view, int threshold) {
  for (std::int64_t f = 0; f < view.frames(); ++f)
    if (std::abs(view.at(f, 0)) >= threshold || std::abs(view.at(f, 1)) >= threshold) return f;
  return std::nullopt;
}

int PeakMagnitude(const StereoView& view) {
  // The extremes first, a loop the compiler vectorises, then their magnitude.
  int lowest = 0, highest = 0;
  for (const std::int16_t sample : view.frameSamples(0, view.frames())) {
    lowest = std::min<int>(lowest, sample);
    highest = std::max<int>(highest, sample);
  }
  // Taken as int, -32768 gives 32768, which 16 bits cannot hold. An empty view gives 0.
  return std::max(-lowest, highest);
}

}  // namespace analysis
