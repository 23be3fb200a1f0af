#pragma once

#include <atomic>
#include <cstdint>

// The generator settings shared by the window (writer) and the playback
// worker (reader). Each user setting is one 32-bit word read and written
// whole with relaxed ordering: the worker sees the old or the new value,
// and no ordering between settings is needed.
extern std::atomic<std::int32_t> Lfreq;  // left frequency, Hz
extern std::atomic<std::int32_t> Rfreq;  // right frequency, Hz
extern std::atomic<std::int32_t> Ltyp;   // left SignalKind
extern std::atomic<std::int32_t> Rtyp;   // right SignalKind
extern std::atomic<std::int32_t> LLev;   // left peak level, sample units
extern std::atomic<std::int32_t> RLev;   // right peak level, sample units

// Channel clocks: seconds since the channel last restarted, of the first
// sample of its next block. The window resets them before it starts a
// worker; from then on only that worker touches them, so they need no
// synchronisation of their own (thread start and join order the accesses).
extern double Ltime;
extern double Rtime;

// Relaxed access to one setting, the only way the program touches them.
inline std::int32_t ReadSetting(const std::atomic<std::int32_t>& setting) {
  return setting.load(std::memory_order_relaxed);
}
inline void WriteSetting(std::atomic<std::int32_t>& setting, std::int32_t value) {
  setting.store(value, std::memory_order_relaxed);
}
