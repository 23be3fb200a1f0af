#pragma once

namespace platform {

// Real-time priorities of the threads that feed the sound device: the
// stack's sound thread above the worker, whose work per block is bounded.
// Both stay below a sound server's own data threads (PulseAudio's default
// is 5, PipeWire's 88, 20 through RealtimeKit), which must never wait for a
// client.
inline constexpr int kSoundThreadPriority = 4;
inline constexpr int kWorkerPriority = 3;

// Gives the calling thread round-robin real-time scheduling at `priority`
// where the system grants it to this process (its RLIMIT_RTPRIO, or the
// right to set any priority), and names it `name` for ps and top. Where it
// is not granted, asks RealtimeKit for it (see RealtimeKit.h), which may
// grant it a moment later, and returns false with the thread's scheduling
// unchanged for now. Never required; returns at once; children of the
// thread do not inherit it.
bool RaiseToRealtime(int priority, const char* name) noexcept;

}  // namespace platform
