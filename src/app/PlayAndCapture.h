#pragma once

// How --verify plays and listens: the capture opened first
// (the source named, else the output's monitor), the worker playing the run
// to its end, and what came back gathered with the capture's own losses.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/CommandLine.h"

class StopSignals;

struct Heard {
  std::vector<std::int16_t> samples;  // interleaved stereo, from the capture's first frame
  bool captureLost = false;           // the capture dropped frames of its own
  std::uint64_t lostFrames = 0, breaks = 0;
  std::uint32_t resampledTo = 0;   // the rate the output's stack plays, where it told another
  std::uint32_t capturedRate = 0;  // the rate the capture's stack records, where it told one
  std::uint64_t dropouts = 0;      // reported on stderr as they came
};

// Plays `frames` frames (the worker's own synthesis of the current settings,
// or `ahead`, the stream's bytes made beforehand) while capturing; 0 when
// there is a capture to analyse, else the exit status with `error` saying
// why. `playsSomething`: the run is not all silence, so a silent capture is
// the chain's failure.
int PlayAndCapture(const CommandLine& options, StopSignals& stopSignals, std::uint64_t frames,
                   std::span<const std::byte> ahead, bool playsSomething, Heard& heard, std::string& error);

// The exit status once the report is out: the summary of dropouts on
// stderr, a failed verdict that the capture's own losses may explain told
// as such (1), else 0 or kVerifyFailedStatus as the checks say.
int Concluded(const CommandLine& options, const Heard& heard, bool passed, std::string& error);
