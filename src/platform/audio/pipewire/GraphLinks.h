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

// The nodes besides `ours` linked into a node that `ours` plays into,
// once each: the other streams that sink mixes with ours while they run.
std::vector<std::uint32_t> NodesBeside(const std::vector<GraphLink>& links, std::uint32_t ours);

}  // namespace platform::audio
