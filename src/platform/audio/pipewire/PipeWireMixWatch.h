#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <spa/utils/hook.h>
#pragma GCC diagnostic pop

#include "platform/audio/pipewire/GraphLinks.h"

struct pw_core;
struct pw_node_info;
struct pw_proxy;
struct pw_registry;
struct spa_dict;

namespace platform::audio {

// Whether another stream plays into the sink our stream plays into, so
// that what the sink plays is a mix (PipeWire's mixer sums in floats: even
// another client's digital silence moves our samples by a least
// significant bit). Seen in the graph's links, followed in the registry:
// our node's links name the sink, and any other node linked into that
// sink (GraphLinks.h) mixes with ours while it runs; a paused stream
// (pipewire-pulse's corked one) stays linked, idle. Once seen, it stays
// said.
class PipeWireMixWatch {
 public:
  PipeWireMixWatch() = default;
  ~PipeWireMixWatch() = default;  // StopLocked first
  PipeWireMixWatch(const PipeWireMixWatch&) = delete;
  PipeWireMixWatch& operator=(const PipeWireMixWatch&) = delete;

  // With the loop locked: follows the links of node `ours` from now on.
  void StartLocked(pw_core* core, std::uint32_t ours);
  // With the loop locked: no more events come.
  void StopLocked();

  bool Shared() const { return shared_.load(std::memory_order_relaxed); }

 private:
  // Another node linked into our sink, bound to hear its state.
  struct Beside {
    PipeWireMixWatch* watch;
    std::uint32_t id;
    pw_proxy* proxy;
    spa_hook listener{};
    bool running = false;
  };

  static void OnGlobal(void* self, std::uint32_t id, std::uint32_t permissions, const char* type,
                       std::uint32_t version, const spa_dict* props);
  static void OnGlobalRemove(void* self, std::uint32_t id);
  static void OnNodeInfo(void* beside, const pw_node_info* info);
  // Binds the nodes beside ours not yet bound; says a mix once one runs.
  void Look();
  void Forget(Beside& node);

  // The loop thread's alone.
  std::vector<GraphLink> links_;
  std::list<Beside> beside_;  // in place: their listeners are linked in
  std::uint32_t ours_ = 0;
  pw_registry* registry_ = nullptr;
  spa_hook listener_{};
  std::atomic<bool> shared_{false};
};

}  // namespace platform::audio
