#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveOut.h"

namespace platform::audio {

// How much slower a sanitizer build of this program runs. It matters for
// the wait below: ThreadSanitizer spends 200-300 ms checking the report
// that libpulse's first connection raises (a lock it creates on its own
// thread), which left a busy test machine too little of 400 ms.
#ifdef SIGGEN_SANITIZER_SLOWDOWN
inline constexpr int kSanitizerSlowdown = SIGGEN_SANITIZER_SLOWDOWN;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// The longest any call into a sound server waits for the server's answer
// (connecting, a query, a stream becoming ready). A server that is frozen
// or overloaded therefore costs the caller at most this, once.
inline constexpr std::chrono::milliseconds kServerReplyTimeout{400 * kSanitizerSlowdown};

// The longest closing a device waits for a sound thread that a frozen
// device keeps stuck; past it the thread is left to end on its own.
inline constexpr std::chrono::milliseconds kDeviceReleaseTimeout{250};

using OutputDevice = platform::OutputDevice;

// The formats the backends play: one of the sample encodings, 1 to 8 channels.
bool IsPlayablePcm(const WaveFormat& format);

// The backends size their periods, rings and server buffers for 44100 Hz,
// where they were measured; at another rate a size keeps its duration:
// `framesAt44100` frames in frames of `rate`, rounded to the nearest (as
// the worker rounds its blocks, so that "three blocks" stays three).
constexpr std::uint32_t FramesAtRate(std::uint32_t framesAt44100, std::uint32_t rate) {
  return static_cast<std::uint32_t>((std::uint64_t{framesAt44100} * rate + 22050) / 44100);
}

// A backend's Open: a `Device(event, format, output)` whose own Open() says how it
// went; the device is handed out only when it is open.
template <class Device, class... Args>
std::optional<WaveResult> OpenDevice(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                     AutoResetEvent& event, const std::string& output, Args&&... args) {
  if (!IsPlayablePcm(format)) return WaveResult::BadFormat;
  auto opened = std::make_unique<Device>(event, format, output, std::forward<Args>(args)...);
  const std::optional<WaveResult> result = opened->Open();
  if (result == WaveResult::Ok) device = std::move(opened);
  return result;
}

// What a stream calls itself to the sound server.
inline constexpr const char* kApplicationName = "Signal generator";
inline constexpr const char* kApplicationId = "net.siggen.SignalGenerator";
inline constexpr const char* kStreamName = "Test signal";

}  // namespace platform::audio
