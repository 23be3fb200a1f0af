#pragma once

#include <cstdint>
#include <vector>

namespace platform::audio {

// A link of PipeWire's graph: from a node's output ports to a node's input
// ports (one link a channel), by the registry's ids.
struct GraphLink {
  std::uint32_t id;
  std::uint32_t output;
  std::uint32_t input;
};

// Whether, among `links`, a node besides `ours` plays into a node that
// `ours` plays into: what that sink plays is then a mix.
bool AnotherPlaysBeside(const std::vector<GraphLink>& links, std::uint32_t ours);

}  // namespace platform::audio
