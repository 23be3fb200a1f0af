/*
 * Finds nodes sharing a sink by rescanning the link list, keeping the order of first appearance.
 */
#include "platform/audio/pipewire/GraphLinks.h"

#include <algorithm>

namespace platform::audio {

std::vector<std::uint32_t> NodesBeside(const std::vector<GraphLink>& links, std::uint32_t ours) {
  const auto intoOurSink = [&](std::uint32_t sink) {
    return std::any_of(links.begin(), links.end(),
                       [&](const GraphLink& link) { return link.output == ours && link.input == sink; });
  };
  std::vector<std::uint32_t> beside;
  // With ours 5 and links 5-9, 7-9, 7-9, 8-6, this gives {7}: the second 7-9 is a duplicate.
  for (const GraphLink& link : links)
    if (link.output != ours && intoOurSink(link.input) &&
        std::find(beside.begin(), beside.end(), link.output) == beside.end())
      beside.push_back(link.output);
  return beside;
}

}  // namespace platform::audio
