#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/WaveIn.h"
#include "platform/audio/CapturedStream.h"

namespace platform::audio {

// What every backend's capture device shares: the reader's side of the
// stream its sound thread fills.
class CaptureDevice : public WaveInDevice {
 public:
  explicit CaptureDevice(const WaveFormat& format) : stream_(std::make_shared<CapturedStream>(format)) {}

  std::size_t Read(std::byte* dst, std::size_t maxFrames) override { return stream_->Read(dst, maxFrames); }
  std::size_t AvailableFrames() const override { return stream_->AvailableFrames(); }
  bool WaitForFrames(std::chrono::milliseconds timeout, std::size_t frames) override {
    return stream_->WaitForFrames(timeout, frames);
  }
  bool Failed() const override { return stream_->Failed(); }
  std::uint64_t Overruns() const override { return stream_->Overruns(); }
  std::uint64_t LostFrames() const override { return stream_->LostFrames(); }
  std::uint32_t CapturedRate() const override { return stream_->CapturedRate(); }

 protected:
  CapturedStream& Stream() { return *stream_; }
  // For a sound thread that may outlive the device.
  const std::shared_ptr<CapturedStream>& SharedStream() const { return stream_; }

 private:
  std::shared_ptr<CapturedStream> stream_;
};

// What a capture stream calls itself to the sound server.
inline constexpr const char* kCaptureStreamName = "Captured signal";

// What a capture is asked for: see WaveIn::Open.
struct CaptureRequest {
  std::string source;
  std::string outputDevice;
  WaveFormat format;
};

// A backend's Open: a `Device(request)` whose own Open(reason) says how it
// went; the device is handed out only when it is open.
template <class Device, class... Args>
std::optional<WaveResult> OpenCaptureDevice(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                            std::string& reason, Args&&... args) {
  auto opened = std::make_unique<Device>(request, std::forward<Args>(args)...);
  const std::optional<WaveResult> result = opened->Open(reason);
  if (result == WaveResult::Ok) device = std::move(opened);
  return result;
}

}  // namespace platform::audio
