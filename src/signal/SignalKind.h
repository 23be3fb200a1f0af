#pragma once

#include <cstdint>

// What a channel plays. The value is the item index of the channel's
// signal-kind radio group, so the window stores the index unchanged.
enum SignalKind : std::int32_t {
  Silence = 0,
  Sine = 1,
  Meander = 2,
};
