#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveOut.h"
#include "platform/audio/winmm/WinmmFormat.h"

namespace platform::audio::winmm {

inline constexpr const char* kStackName = "Windows waveform audio";

// One open waveOut device, notified by event (CALLBACK_EVENT). Each of our
// headers is played from a buffer of the device's own, copied at Write, so
// that what Windows still reads after a failed reset (a dead sound server
// keeps buffers queued) is never memory the caller has freed. A thread of
// the device's waits on the event, bounded, and hands the buffers Windows
// marks done back to the caller as done, setting the caller's event.
class WinmmDevice final : public WaveOutDevice {
 public:
  WinmmDevice(AutoResetEvent& event, std::uint16_t blockAlign) : event_(event), blockAlign_(blockAlign) {}
  ~WinmmDevice() override { Close(); }
  WinmmDevice(const WinmmDevice&) = delete;
  WinmmDevice& operator=(const WinmmDevice&) = delete;

  // `deviceId` is a waveOut device number or WAVE_MAPPER.
  WaveResult Open(UINT deviceId, const NativeFormat& format);

  const char* StackName() const override { return kStackName; }
  WaveResult PrepareHeader(WaveHeader& header) override;
  WaveResult Write(WaveHeader& header) override;
  WaveResult Reset() override;
  void StartDrain() override;
  bool Drained() override;
  WaveResult UnprepareHeader(WaveHeader& header) override;
  WaveResult Close() override;

 private:
  // A header of the caller's and the native header that plays its copy.
  struct Slot {
    WaveHeader* header = nullptr;  // null while free
    std::vector<std::byte> buffer;
    WAVEHDR native{};
    // Who has the native header: the caller (idle), Windows (queued), or
    // the one thread handing it back (collecting, for a few instructions).
    // The one word both threads use; only who takes queued -> collecting
    // touches the caller's header.
    enum State : int { kIdle, kQueued, kCollecting };
    std::atomic<int> state{kIdle};
  };

  Slot* SlotOf(const WaveHeader& header);
  // Hands back every queued buffer Windows has marked done (every queued
  // one when `all`); both the notifier and Reset call it.
  void CollectDone(bool all = false);
  // The slot handed back by whoever took it: waits out a hand-back under
  // way (a few instructions), boundedly; false if it is still queued.
  static bool SettledIdle(Slot& slot);
  void Notify();

  AutoResetEvent& event_;
  const std::uint16_t blockAlign_;
  HWAVEOUT wave_ = nullptr;
  HANDLE done_ = nullptr;  // set by Windows: a buffer done, the device opened or closed
  std::array<Slot, 4> slots_;
  std::thread notifier_;
  std::atomic<bool> closing_{false};
  // Frames written since the device opened, against which the drain
  // compares Windows' position; when the last buffer came back.
  std::uint64_t framesWritten_ = 0;
  bool draining_ = false;
  std::chrono::steady_clock::time_point lastDoneAt_{};
};

}  // namespace platform::audio::winmm
