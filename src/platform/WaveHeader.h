#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

// State bits of a wave header. The device sets Done (and clears InQueue)
// from its own thread once the buffer has been played or reset.
enum WaveHeaderFlag : std::uint32_t {
  kWaveHeaderDone = 1u << 0,
  kWaveHeaderPrepared = 1u << 1,
  kWaveHeaderInQueue = 1u << 4,
};

// One output buffer handed to a wave-out device.
struct WaveHeader {
  std::byte* data = nullptr;
  std::uint32_t bufferLength = 0;
  std::atomic<std::uint32_t> flags{0};

  void Clear() {
    data = nullptr;
    bufferLength = 0;
    flags.store(0, std::memory_order_relaxed);
  }
  bool Has(std::uint32_t flag) const { return (flags.load(std::memory_order_acquire) & flag) != 0; }
};

}  // namespace platform
