#pragma once

#include <optional>
#include <string>

#include "platform/WaveOut.h"

namespace platform::audio {

// Words for how opening or probing an output on `stack` went, for a result
// whose stack gave none of its own: nullopt is the stack not being there.
inline std::string OutputReason(const std::optional<WaveResult>& result, const char* stack,
                                const std::string& output) {
  const std::string named = output.empty() ? std::string("the default output") : "output \"" + output + "\"";
  if (!result) return std::string("no ") + stack + " here";
  switch (*result) {
    case WaveResult::Ok: return {};
    case WaveResult::NoDevice: return "no " + named + " on " + stack + ", or it did not answer in time";
    case WaveResult::BadFormat: return named + " on " + stack + " refuses the format";
    default: return named + " on " + stack + ": " + Describe(*result);
  }
}

}  // namespace platform::audio
