#include "platform/audio/pipewire/GraphLinks.h"

#include <algorithm>

namespace platform::audio {

bool AnotherPlaysBeside(const std::vector<GraphLink>& links, std::uint32_t ours) {
  const auto intoOurSink = [&](std::uint32_t sink) {
    return std::any_of(links.begin(), links.end(),
                       [&](const GraphLink& link) { return link.output == ours && link.input == sink; });
  };
  return std::any_of(links.begin(), links.end(),
                     [&](const GraphLink& link) { return link.output != ours && intoOurSink(link.input); });
}

}  // namespace platform::audio
