#include "playback/ServiceThread.h"

#include <cstddef>
#include <cstdint>

#include "platform/AutoResetEvent.h"
#include "platform/MemoryRegion.h"
#include "platform/WaveOut.h"
#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/GeneratorSettings.h"
#include "signal/InterleaveChannels.h"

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

std::int16_t* SamplesAt(const platform::MemoryRegion& region, std::size_t offset) {
  return reinterpret_cast<std::int16_t*>(region.data() + offset);
}

// One block of both channels from the current settings, left then right,
// interleaved into `output`.
void SynthesiseBlock(std::int16_t* output, std::int16_t* left, std::int16_t* right) {
  GenerateSignal(left, ReadSetting(Ltyp), ReadSetting(Lfreq), ReadSetting(LLev), kBlockSamples,
                 Ltime);
  GenerateSignal(right, ReadSetting(Rtyp), ReadSetting(Rfreq), ReadSetting(RLev), kBlockSamples,
                 Rtime);
  InterleaveChannels(output, left, right, kBlockSamples);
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

}  // namespace

void TServiceThread::Execute() {
  const platform::WaveFormat format = StereoFormat();
  // Everything below is released in reverse order when the run ends: the
  // device is stopped and its headers unprepared, then the region is freed,
  // then the device closed, then the event.
  platform::AutoResetEvent event;
  platform::WaveOut device;
  if (device.Open(kDefaultOutputDevice, format, event) != WaveResult::Ok) return;
  const platform::MemoryRegion region(
      platform::RoundUpToPages(kRegionBytes, platform::PageSize()));
  if (!region) return;
  PreparedBuffers buffers(device, region);
  if (!buffers.Ready()) return;

  std::int16_t* const output[2] = {SamplesAt(region, kOutputBufferOffset[0]),
                                   SamplesAt(region, kOutputBufferOffset[1])};
  std::int16_t* const left = SamplesAt(region, kLeftBlockOffset);
  std::int16_t* const right = SamplesAt(region, kRightBlockOffset);

  SynthesiseBlock(output[0], left, right);
  int index = 0;
  // The device sets the event once on opening and once per buffer played,
  // so the first wait returns at once and buffer 1 is queued right behind
  // buffer 0; after that each wake-up refills the buffer just played.
  while (!Terminated()) {
    // A failed write means the device is gone: waiting would never end.
    if (device.Write(buffers[index]) != WaveResult::Ok) break;
    event.Wait();
    index ^= 1;
    SynthesiseBlock(output[index], left, right);
  }
}
