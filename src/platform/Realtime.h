#pragma once

namespace platform {

// Real-time priorities of the threads that feed the sound device: the
// stack's sound thread above the worker, whose work per block is bounded.
// Both stay below PipeWire's own data threads (88); they wake briefly, a
// few dozen times a second, so they delay PulseAudio's (5) very little.
inline constexpr int kSoundThreadPriority = 12;
inline constexpr int kWorkerPriority = 10;

// Gives the calling thread round-robin real-time scheduling at `priority`
// where the system grants it to this process (its RLIMIT_RTPRIO, or the
// right to set any priority), and names it `name` for ps and top. Never
// required: false, and the thread's scheduling unchanged, where it is not
// granted. Returns at once; children of the thread do not inherit it.
bool RaiseToRealtime(int priority, const char* name) noexcept;

}  // namespace platform
