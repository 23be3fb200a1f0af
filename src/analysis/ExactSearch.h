#pragma once

#include <cstdint>
#include <optional>

#include "analysis/StereoView.h"

namespace analysis {

// The first frame of `haystack` from which the frames [from, from + length)
// of `needle` follow bit for bit; nullopt when they appear nowhere.
std::optional<std::int64_t> FindRun(const StereoView& haystack, const StereoView& needle, std::int64_t from,
                                    std::int64_t length);

// The same for one channel's samples alone.
std::optional<std::int64_t> FindChannelRun(const StereoView& haystack, const StereoView& needle, int channel,
                                           std::int64_t from, std::int64_t length);

// The first frame whose left or right sample reaches `threshold` in
// magnitude; nullopt when none does.
std::optional<std::int64_t> FirstFrameReaching(const StereoView& view, int threshold);

// The largest sample magnitude in the stream.
int PeakMagnitude(const StereoView& view);

}  // namespace analysis
