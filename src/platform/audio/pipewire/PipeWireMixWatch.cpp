/*
 * Follows the registry's links to learn which other nodes feed the sink our node feeds, and sets a
 * flag when one of them reports that it runs. Each new link is stored and the whole set searched
 * again; a node found there is bound once, so that its state events arrive. Those events set the
 * atomic flag, the one member a reader may load without the loop lock.
 */
#include "platform/audio/pipewire/PipeWireMixWatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/audio/pipewire/PipeWireHeaders.h"

namespace platform::audio {

namespace {

// Registry properties are text: "42" gives 42, and a missing key gives SPA_ID_INVALID, on which
// OnGlobal drops the link.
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
  // The server announces the globals that already exist to a new registry too, so links made
  // before the start are also seen.
  pw_registry_add_listener(registry_, &listener_, &events, this);
}

// Does nothing after a failed start or an earlier stop, as the registry is null then.
void PipeWireMixWatch::StopLocked() {
  if (registry_ == nullptr) return;
  while (!beside_.empty()) Forget(beside_.front());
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
  watch->Look();
}

void PipeWireMixWatch::OnGlobalRemove(void* self, std::uint32_t id) {
  auto* watch = static_cast<PipeWireMixWatch*>(self);
  // The id may be a link's or a node's, so both lists are searched.
  std::erase_if(watch->links_, [id](const GraphLink& link) { return link.id == id; });
  const auto gone = std::find_if(watch->beside_.begin(), watch->beside_.end(),
                                 [id](const Beside& node) { return node.id == id; });
  if (gone != watch->beside_.end()) watch->Forget(*gone);
}

void PipeWireMixWatch::OnNodeInfo(void* data, const pw_node_info* info) {
  auto* node = static_cast<Beside*>(data);
  // Only the fields named in the change mask are news; an update without the state bit leaves
  // `running` as it was.
  if (info == nullptr || (info->change_mask & PW_NODE_CHANGE_MASK_STATE) == 0) return;
  node->running = info->state == PW_NODE_STATE_RUNNING;
  if (node->running) node->watch->shared_.store(true, std::memory_order_relaxed);
}

// Searches all links each time because they come in any order: with ours 40, a link 50 to 60 means
// nothing until 40 to 60 arrives, and then 50 is found.
void PipeWireMixWatch::Look() {
  for (const std::uint32_t id : NodesBeside(links_, ours_)) {
    if (std::any_of(beside_.begin(), beside_.end(), [id](const Beside& node) { return node.id == id; })) continue;
    auto* proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (proxy == nullptr) continue;
    Beside& node = beside_.emplace_back(Beside{this, id, proxy});
    static const pw_node_events events = [] {
      pw_node_events e{};
      e.version = PW_VERSION_NODE_EVENTS;
      e.info = &PipeWireMixWatch::OnNodeInfo;
      return e;
    }();
    pw_node_add_listener(reinterpret_cast<pw_node*>(proxy), &node.listener, &events, &node);
  }
}

void PipeWireMixWatch::Forget(Beside& node) {
  // The hook lies inside the list element, so it is unlinked before the element is freed; `node`
  // dangles once this returns.
  spa_hook_remove(&node.listener);
  pw_proxy_destroy(node.proxy);
  beside_.remove_if([&](const Beside& other) { return &other == &node; });
}

}  // namespace platform::audio
