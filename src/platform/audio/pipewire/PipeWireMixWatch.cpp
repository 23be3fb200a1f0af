#include "platform/audio/pipewire/PipeWireMixWatch.h"

#include <cstdlib>
#include <cstring>

#include "platform/audio/pipewire/PipeWireHeaders.h"

namespace platform::audio {

namespace {

std::uint32_t NodeOf(const spa_dict* props, const char* key) {
  const char* value = spa_dict_lookup(props, key);
  return value != nullptr ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : SPA_ID_INVALID;
}

}  // namespace

void PipeWireMixWatch::StartLocked(pw_core* core, std::uint32_t ours) {
  ours_ = ours;
  registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  if (registry_ == nullptr) return;
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = &PipeWireMixWatch::OnGlobal;
    e.global_remove = &PipeWireMixWatch::OnGlobalRemove;
    return e;
  }();
  pw_registry_add_listener(registry_, &listener_, &events, this);
}

void PipeWireMixWatch::StopLocked() {
  if (registry_ == nullptr) return;
  spa_hook_remove(&listener_);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  registry_ = nullptr;
}

void PipeWireMixWatch::OnGlobal(void* self, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                                const spa_dict* props) {
  auto* watch = static_cast<PipeWireMixWatch*>(self);
  if (props == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0) return;
  const GraphLink link{id, NodeOf(props, PW_KEY_LINK_OUTPUT_NODE), NodeOf(props, PW_KEY_LINK_INPUT_NODE)};
  if (link.output == SPA_ID_INVALID || link.input == SPA_ID_INVALID) return;
  watch->links_.push_back(link);
  if (AnotherPlaysBeside(watch->links_, watch->ours_)) watch->shared_.store(true, std::memory_order_relaxed);
}

void PipeWireMixWatch::OnGlobalRemove(void* self, std::uint32_t id) {
  auto& links = static_cast<PipeWireMixWatch*>(self)->links_;
  std::erase_if(links, [id](const GraphLink& link) { return link.id == id; });
}

}  // namespace platform::audio
