#include "platform/audio/winmm/WinmmDevice.h"

#include <cstring>

namespace platform::audio::winmm {

namespace {

// How long the notifier sleeps at most between looks at the buffers: the
// event may be set once for two buffers done, or (a sound server gone) not
// at all, and the device must still end when closed.
constexpr DWORD kNotifierWaitMs = 20;

// After the last buffer came back and Windows' position has reached the
// last frame, what it still holds on its way to the sound server (under
// Wine about the last 5 ms) is heard before the device closes.
constexpr std::chrono::milliseconds kTailHeard{150};

std::uint32_t LoadFlags(WAVEHDR& native) {
  return std::atomic_ref<DWORD>(native.dwFlags).load(std::memory_order_acquire);
}

}  // namespace

WaveResult WinmmDevice::Open(UINT deviceId, const NativeFormat& format) {
  done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (done_ == nullptr) return WaveResult::NoDevice;
  const MMRESULT opened = waveOutOpen(&wave_, deviceId, format.get(), reinterpret_cast<DWORD_PTR>(done_), 0,
                                      CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    wave_ = nullptr;
    return opened == WAVERR_BADFORMAT ? WaveResult::BadFormat : WaveResult::NoDevice;
  }
  notifier_ = std::thread([this] { Notify(); });
  return WaveResult::Ok;
}

WinmmDevice::Slot* WinmmDevice::SlotOf(const WaveHeader& header) {
  for (Slot& slot : slots_)
    if (slot.header == &header) return &slot;
  return nullptr;
}

WaveResult WinmmDevice::PrepareHeader(WaveHeader& header) {
  if (wave_ == nullptr) return WaveResult::NotOpen;
  if (header.data == nullptr || header.bufferLength == 0 || header.bufferLength % blockAlign_ != 0)
    return WaveResult::BadHeader;
  if (SlotOf(header) != nullptr) return WaveResult::Ok;
  for (Slot& slot : slots_) {
    if (slot.header != nullptr) continue;
    slot.buffer.assign(header.bufferLength, std::byte{0});
    slot.native = {};
    slot.native.lpData = reinterpret_cast<LPSTR>(slot.buffer.data());
    slot.native.dwBufferLength = header.bufferLength;
    if (waveOutPrepareHeader(wave_, &slot.native, sizeof slot.native) != MMSYSERR_NOERROR)
      return WaveResult::DeviceFailed;
    slot.header = &header;
    header.flags.fetch_or(kWaveHeaderPrepared, std::memory_order_release);
    return WaveResult::Ok;
  }
  return WaveResult::QueueFull;
}

WaveResult WinmmDevice::Write(WaveHeader& header) {
  if (wave_ == nullptr) return WaveResult::NotOpen;
  Slot* slot = SlotOf(header);
  if (slot == nullptr) return WaveResult::NotPrepared;
  if (!SettledIdle(*slot)) return WaveResult::StillPlaying;
  // A block may be shorter than the buffer prepared (a run's last one).
  if (header.bufferLength == 0 || header.bufferLength > slot->buffer.size() ||
      header.bufferLength % blockAlign_ != 0)
    return WaveResult::BadHeader;
  std::memcpy(slot->buffer.data(), header.data, header.bufferLength);
  slot->native.dwBufferLength = header.bufferLength;
  // Done is ours again, so that the notifier cannot take the last play's
  // flag for this one's before Windows clears it.
  std::atomic_ref<DWORD>(slot->native.dwFlags).fetch_and(~DWORD{WHDR_DONE}, std::memory_order_relaxed);
  header.flags.store(kWaveHeaderPrepared | kWaveHeaderInQueue, std::memory_order_release);
  slot->state.store(Slot::kQueued, std::memory_order_release);
  if (waveOutWrite(wave_, &slot->native, sizeof slot->native) != MMSYSERR_NOERROR) {
    int queued = Slot::kQueued;
    // Windows never had it; the notifier may not take it either.
    if (slot->state.compare_exchange_strong(queued, Slot::kCollecting, std::memory_order_acq_rel)) {
      header.flags.store(kWaveHeaderPrepared | kWaveHeaderDone, std::memory_order_release);
      slot->state.store(Slot::kIdle, std::memory_order_release);
    }
    return WaveResult::DeviceFailed;
  }
  framesWritten_ += header.bufferLength / blockAlign_;
  return WaveResult::Ok;
}

void WinmmDevice::CollectDone(bool all) {
  bool any = false;
  for (Slot& slot : slots_) {
    if (slot.state.load(std::memory_order_acquire) != Slot::kQueued) continue;
    if (!all && (LoadFlags(slot.native) & WHDR_DONE) == 0) continue;
    int queued = Slot::kQueued;
    if (!slot.state.compare_exchange_strong(queued, Slot::kCollecting, std::memory_order_acq_rel)) continue;
    slot.header->flags.store(kWaveHeaderPrepared | kWaveHeaderDone, std::memory_order_release);
    slot.state.store(Slot::kIdle, std::memory_order_release);
    any = true;
  }
  if (any) event_.Set();
}

bool WinmmDevice::SettledIdle(Slot& slot) {
  for (int spin = 0; spin < 10000; ++spin) {
    const int state = slot.state.load(std::memory_order_acquire);
    if (state != Slot::kCollecting) return state == Slot::kIdle;
    std::this_thread::yield();
  }
  return false;
}

void WinmmDevice::Notify() {
  while (!closing_.load(std::memory_order_acquire)) {
    WaitForSingleObject(done_, kNotifierWaitMs);
    CollectDone();
  }
}

WaveResult WinmmDevice::Reset() {
  if (wave_ == nullptr) return WaveResult::NotOpen;
  waveOutReset(wave_);
  // What Windows did not hand back (its sound server gone) is done for
  // the caller all the same: nothing of it will play. The copy stays with
  // the device until it closes.
  CollectDone(true);
  framesWritten_ = 0;  // the position starts again from 0 after a reset
  draining_ = false;
  return WaveResult::Ok;
}

void WinmmDevice::StartDrain() { draining_ = true; }

bool WinmmDevice::Drained() {
  if (wave_ == nullptr) return true;
  for (const Slot& slot : slots_)
    if (slot.state.load(std::memory_order_acquire) != Slot::kIdle) return false;
  MMTIME position{};
  position.wType = TIME_SAMPLES;
  if (waveOutGetPosition(wave_, &position, sizeof position) == MMSYSERR_NOERROR && position.wType == TIME_SAMPLES) {
    // 32 bits of frames, wrapping after a day at 44100 Hz: compared as a
    // difference.
    const auto ahead = static_cast<std::int32_t>(static_cast<std::uint32_t>(framesWritten_) - position.u.sample);
    if (ahead > 0) {
      lastDoneAt_ = {};
      return false;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (lastDoneAt_ == std::chrono::steady_clock::time_point{}) lastDoneAt_ = now;
  return now - lastDoneAt_ >= kTailHeard;
}

WaveResult WinmmDevice::UnprepareHeader(WaveHeader& header) {
  if (wave_ == nullptr) return WaveResult::NotOpen;
  Slot* slot = SlotOf(header);
  if (slot == nullptr) return WaveResult::NotPrepared;
  if (!SettledIdle(*slot)) return WaveResult::StillPlaying;
  // Windows may still hold a buffer it never handed back: it stays
  // prepared, with its copy, until the device closes.
  if (waveOutUnprepareHeader(wave_, &slot->native, sizeof slot->native) == MMSYSERR_NOERROR) {
    slot->buffer.clear();
    slot->native = {};
  }
  slot->header = nullptr;
  header.flags.fetch_and(~std::uint32_t{kWaveHeaderPrepared}, std::memory_order_release);
  return WaveResult::Ok;
}

WaveResult WinmmDevice::Close() {
  if (wave_ == nullptr) return WaveResult::NotOpen;
  waveOutReset(wave_);
  for (Slot& slot : slots_)
    if (slot.native.lpData != nullptr) waveOutUnprepareHeader(wave_, &slot.native, sizeof slot.native);
  // Returns in tens of milliseconds even with the sound server gone.
  waveOutClose(wave_);
  wave_ = nullptr;
  closing_.store(true, std::memory_order_release);
  SetEvent(done_);
  if (notifier_.joinable()) notifier_.join();
  CloseHandle(done_);
  done_ = nullptr;
  for (Slot& slot : slots_) slot.header = nullptr;
  return WaveResult::Ok;
}

}  // namespace platform::audio::winmm
