#pragma once

#include <sys/types.h>

namespace platform {

// Asks RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus), as a
// desktop's audio clients do, to give thread `tid` of this process
// round-robin real-time scheduling at `priority`. The request runs on a
// helper thread of its own, so the caller, a thread that feeds the sound
// device, never waits for the bus; every exchange there is bounded, and a
// bus or service that is not there is not asked again. Any grant comes a
// moment after the call. RealtimeKit wants RLIMIT_RTTIME set on the
// process: it is set to 200 ms (a real-time thread that runs that long
// without sleeping is stopped), unless it is lower already.
void AskRealtimeKit(pid_t tid, int priority) noexcept;

// The most helper threads that wait for the bus at once, however many
// ask: enough for every real-time thread of a playback and a capture at
// once (the worker, and two threads of each stream on PipeWire). A thread
// that finds them all busy plays as an ordinary one.
inline constexpr int kMostRealtimeKitHelpers = 6;

}  // namespace platform
