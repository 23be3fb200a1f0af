#include "playback/ServiceThread.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/AutoResetEvent.h"
#include "platform/MemoryRegion.h"
#include "platform/WaveOut.h"
#include "signal/BlockFormat.h"
#include "signal/SynthesiseBlock.h"

using platform::WaveResult;

std::unique_ptr<TServiceThread> ServiceThread;

namespace {

// The buffer region: two output buffers, the two channel blocks, and spare
// room, all taken at once so the loop never allocates.
constexpr std::size_t kRegionBytes = 131072;
constexpr std::size_t kOutputBufferOffset[2] = {0, 32768};
constexpr std::size_t kLeftBlockOffset = 65536;
constexpr std::size_t kRightBlockOffset = 81920;
static_assert(kOutputBufferOffset[1] - kOutputBufferOffset[0] == kOutputBufferBytes);
static_assert(kRightBlockOffset - kLeftBlockOffset == kChannelBlockBytes);
static_assert(kRightBlockOffset + kChannelBlockBytes <= kRegionBytes);

constexpr std::uint32_t kDefaultOutputDevice = 0;

// A device that has not finished a buffer for two block durations has
// failed: with two blocks queued one of them is due by then.
constexpr std::chrono::nanoseconds kPlayedTimeout{2LL * kBlockFrames * 1000000000LL / kSampleRate};
// A new stream has not played yet: the server may take a moment to start
// it (more on a busy machine), so its first buffer gets a second more.
constexpr std::chrono::nanoseconds kFirstPlayedTimeout = kPlayedTimeout + std::chrono::seconds(1);

std::int16_t* SamplesAt(const platform::MemoryRegion& region, std::size_t offset) {
  return reinterpret_cast<std::int16_t*>(region.data() + offset);
}

// The two output buffers' headers, prepared for the life of the object. On
// destruction the device is stopped (which returns the queued buffers) and
// the headers are unprepared, buffer 0 first.
class PreparedBuffers {
 public:
  PreparedBuffers(platform::WaveOut& device, const platform::MemoryRegion& region)
      : device_(device) {
    for (int i = 0; i < 2; ++i) {
      headers_[i].Clear();
      headers_[i].data = region.data() + kOutputBufferOffset[i];
      headers_[i].bufferLength = static_cast<std::uint32_t>(kOutputBufferBytes);
      prepared_[i] = device_.PrepareHeader(headers_[i]) == WaveResult::Ok;
    }
  }
  ~PreparedBuffers() {
    device_.Reset();
    for (int i = 0; i < 2; ++i)
      if (prepared_[i]) device_.UnprepareHeader(headers_[i]);
  }
  PreparedBuffers(const PreparedBuffers&) = delete;
  PreparedBuffers& operator=(const PreparedBuffers&) = delete;

  bool Ready() const { return prepared_[0] && prepared_[1]; }
  platform::WaveHeader& operator[](int index) { return headers_[index]; }

 private:
  platform::WaveOut& device_;
  platform::WaveHeader headers_[2];
  bool prepared_[2] = {false, false};
};

platform::WaveFormat StereoFormat() {
  return platform::PcmFormat(static_cast<std::uint16_t>(kChannels),
                             static_cast<std::uint32_t>(kSampleRate));
}

enum class Wait { Played, Stopped, DeviceSilent };

// Sleeps until `header` has been played (it may have been already), the
// worker is told to stop, or the time for a buffer has run out.
Wait UntilPlayed(const platform::WaveHeader& header, platform::AutoResetEvent& event,
                 const platform::TThread& worker, std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (worker.Terminated()) return Wait::Stopped;
    if (!header.Has(platform::kWaveHeaderInQueue)) return Wait::Played;
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return Wait::DeviceSilent;
    event.WaitFor(left);
  }
}

enum class RunEnd { Stopped, DeviceFailed };

// One run: opens the device, plays until told to stop or the device fails,
// and releases everything before it returns.
RunEnd Play(platform::AutoResetEvent& event, const platform::TThread& worker) {
  const platform::WaveFormat format = StereoFormat();
  // Everything below is released in reverse order when the run ends: the
  // device is stopped and its headers unprepared, then the region is freed,
  // then the device closed.
  platform::WaveOut device;
  // A device that cannot be opened ends the run without a word.
  if (device.Open(kDefaultOutputDevice, format, event) != WaveResult::Ok) return RunEnd::Stopped;
  const platform::MemoryRegion region(
      platform::RoundUpToPages(kRegionBytes, platform::PageSize()));
  if (!region) return RunEnd::Stopped;
  PreparedBuffers buffers(device, region);
  if (!buffers.Ready()) return RunEnd::Stopped;

  std::int16_t* const output[2] = {SamplesAt(region, kOutputBufferOffset[0]),
                                   SamplesAt(region, kOutputBufferOffset[1])};
  std::int16_t* const left = SamplesAt(region, kLeftBlockOffset);
  std::int16_t* const right = SamplesAt(region, kRightBlockOffset);

  SynthesiseBlock(output[0], left, right);
  int index = 0;
  int written = 0;
  bool played = false;  // a written buffer has come back played
  // Buffers are queued alternately. After each write the worker turns to
  // the other buffer and refills it as soon as it has been played, or at
  // once if it already has (the first time, or after a late wake-up), so
  // both stay queued. The device's signals only wake the worker; the
  // buffers' own done flags say what has been played.
  while (!worker.Terminated()) {
    // A failed write means the device is gone: waiting would never end.
    if (device.Write(buffers[index]) != WaveResult::Ok) return RunEnd::DeviceFailed;
    ++written;
    index ^= 1;
    const Wait waited = UntilPlayed(buffers[index], event, worker, played ? kPlayedTimeout : kFirstPlayedTimeout);
    // The other buffer has been written once two have been.
    played = played || (waited == Wait::Played && written >= 2);
    // Told to stop: the buffer may still be queued, so it is not refilled.
    if (waited == Wait::Stopped) break;
    if (waited == Wait::DeviceSilent) return RunEnd::DeviceFailed;
    SynthesiseBlock(output[index], left, right);
  }
  return RunEnd::Stopped;
}

}  // namespace

void TServiceThread::Execute() {
  // Reported once everything is released, and only when nobody asked the
  // worker to stop: a failure during "Стоп" is no news.
  if (Play(event_, *this) == RunEnd::DeviceFailed && !Terminated() && onDeviceFailure_)
    onDeviceFailure_();
}
