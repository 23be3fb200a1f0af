#include "platform/WaveIn.h"

#include <atomic>

#include "platform/audio/SystemWaveIn.h"

namespace platform {

namespace {
std::atomic<WaveInDriver*> installedDriver{nullptr};
}  // namespace

WaveInDriver& CurrentWaveInDriver() {
  if (WaveInDriver* driver = installedDriver.load(std::memory_order_acquire)) return *driver;
  return SystemWaveInDriver();
}

ScopedWaveInDriver::ScopedWaveInDriver(WaveInDriver& driver)
    : previous_(installedDriver.exchange(&driver, std::memory_order_acq_rel)) {}

ScopedWaveInDriver::~ScopedWaveInDriver() { installedDriver.store(previous_, std::memory_order_release); }

std::vector<OutputDevice> ListCaptureDevices() { return CurrentWaveInDriver().ListDevices(); }

WaveResult WaveIn::Open(const std::string& source, const std::string& outputDevice, const WaveFormat& format) {
  Close();
  openError_.clear();
  const WaveResult result = CurrentWaveInDriver().Open(device_, source, outputDevice, format, openError_);
  if (result != WaveResult::Ok) {
    device_.reset();
    if (openError_.empty()) openError_ = Describe(result);
  } else {
    openError_.clear();
  }
  return result;
}

WaveResult WaveIn::Close() {
  if (!device_) return WaveResult::NotOpen;
  const WaveResult result = device_->Close();
  device_.reset();
  return result;
}

}  // namespace platform
