#pragma once

#include <cstdint>
#include <optional>

#include "app/CommandLine.h"
#include "signal/SignalKind.h"

// A channel as the window's controls start (a 1000 Hz sine at 20000),
// changed by what -l or -r gave.
struct Channel {
  std::int32_t kind = Sine, frequency = 1000, level = 20000;
};

Channel Chosen(const std::optional<ChannelChoice>& choice);

// Makes the two channels the generator settings a run plays.
void WriteSettings(const Channel& left, const Channel& right);
