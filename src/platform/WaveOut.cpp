#include "platform/WaveOut.h"

#include <atomic>

#include "platform/audio/SystemWaveOut.h"

namespace platform {

namespace {
std::atomic<WaveOutDriver*> installedDriver{nullptr};
}  // namespace

const char* Describe(WaveResult result) {
  switch (result) {
    case WaveResult::Ok: return "ok";
    case WaveResult::NoDevice: return "no output device";
    case WaveResult::BadFormat: return "format refused";
    case WaveResult::BadHeader: return "bad buffer";
    case WaveResult::NotPrepared: return "buffer not prepared";
    case WaveResult::StillPlaying: return "buffer still queued";
    case WaveResult::QueueFull: return "queue full";
    case WaveResult::DeviceFailed: return "device failed";
    case WaveResult::NotOpen: return "device not open";
  }
  return "unknown result";
}

WaveOutDriver& CurrentWaveOutDriver() {
  if (WaveOutDriver* driver = installedDriver.load(std::memory_order_acquire)) return *driver;
  return SystemWaveOutDriver();
}

ScopedWaveOutDriver::ScopedWaveOutDriver(WaveOutDriver& driver)
    : previous_(installedDriver.exchange(&driver, std::memory_order_acq_rel)) {}

ScopedWaveOutDriver::~ScopedWaveOutDriver() {
  installedDriver.store(previous_, std::memory_order_release);
}

WaveFormat PcmFormat(std::uint16_t channels, std::uint32_t samplesPerSec) {
  WaveFormat format;
  format.formatTag = kWaveFormatPcm;
  format.channels = channels;
  format.samplesPerSec = samplesPerSec;
  format.bitsPerSample = 16;
  format.blockAlign = static_cast<std::uint16_t>(format.bitsPerSample / 8 * format.channels);
  format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
  format.cbSize = 0;
  return format;
}

WaveResult WaveOutProbe(std::uint32_t deviceId, const WaveFormat& format) {
  return CurrentWaveOutDriver().Probe(deviceId, format);
}

WaveResult WaveOut::Open(std::uint32_t deviceId, const WaveFormat& format, AutoResetEvent& event) {
  Close();
  return CurrentWaveOutDriver().Open(device_, deviceId, format, event);
}

WaveResult WaveOut::PrepareHeader(WaveHeader& header) {
  return device_ ? device_->PrepareHeader(header) : WaveResult::NotOpen;
}

WaveResult WaveOut::Write(WaveHeader& header) {
  return device_ ? device_->Write(header) : WaveResult::NotOpen;
}

WaveResult WaveOut::Reset() { return device_ ? device_->Reset() : WaveResult::NotOpen; }

WaveResult WaveOut::UnprepareHeader(WaveHeader& header) {
  return device_ ? device_->UnprepareHeader(header) : WaveResult::NotOpen;
}

WaveResult WaveOut::Close() {
  if (!device_) return WaveResult::NotOpen;
  const WaveResult result = device_->Close();
  device_.reset();
  return result;
}

}  // namespace platform
