/*
 * Opens and closes capture through the current sound driver, keeping the device and the reason for
 * a failed open.
 */
#include "platform/WaveIn.h"

#include "platform/SoundDriver.h"

namespace platform {

std::vector<OutputDevice> ListCaptureDevices() { return CurrentSoundDriver().ListSources(); }

WaveResult WaveIn::Open(const std::string& source, const std::string& outputDevice, const WaveFormat& format) {
  Close();
  openError_.clear();
  const WaveResult result = CurrentSoundDriver().OpenCapture(device_, source, outputDevice, format, openError_);
  if (result != WaveResult::Ok) {
    // Drops any device the driver left behind, so IsOpen() is false after a failure.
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
  // The device goes even if its Close reported an error.
  device_.reset();
  return result;
}

}  // namespace platform
