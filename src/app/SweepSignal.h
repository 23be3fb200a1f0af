#pragma once

// The stream a sweep plays, made ahead: each step a sine at its frequency
// on every channel that sounds, at that channel's level, from phase 0 at
// the step's first frame (the generator's clock restarted per step), in the
// stream's sample format. The worker plays these bytes as they are, and the
// analysis compares the capture with them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/SweepPlan.h"
#include "signal/StreamFormat.h"

struct SweepChannel {
  bool sounds = true;
  std::int32_t level = 20000;  // peak, in 16-bit units
};

std::vector<std::byte> SweepSignal(const analysis::SweepPlan& plan, const StreamFormat& format,
                                   const SweepChannel& left, const SweepChannel& right);
