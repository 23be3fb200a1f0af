#include "platform/audio/SystemWaveOut.h"

#include <array>
#include <atomic>
#include <string>

#include "platform/audio/Backend.h"

namespace platform {

namespace audio {

bool IsPlayablePcm(const WaveFormat& format) {
  SampleEncoding encoding;
  return EncodingOf(format, encoding) && format.channels >= 1 && format.channels <= 8 &&
         format.samplesPerSec > 0 && format.blockAlign == format.channels * format.bitsPerSample / 8 &&
         format.avgBytesPerSec == format.blockAlign * format.samplesPerSec;
}

}  // namespace audio

#if SIGGEN_LINUX_SOUND_STACKS

namespace {

// In the order they are asked: the first stack that is there decides.
std::array<audio::Backend*, 3> Backends() {
  return {&audio::PipeWireBackend(), &audio::PulseBackend(), &audio::AlsaBackend()};
}

class LinuxWaveOutDriver final : public WaveOutDriver {
 public:
  WaveResult Probe(std::uint32_t deviceId, const WaveFormat& format) override {
    if (deviceId != 0) return WaveResult::NoDevice;
    for (audio::Backend* backend : Backends()) {
      if (const std::optional<WaveResult> result = backend->Probe(format, output_)) {
        found_.store(*result == WaveResult::Ok ? backend : nullptr, std::memory_order_relaxed);
        return *result;
      }
    }
    return WaveResult::NoDevice;
  }

  std::string DeviceName(std::uint32_t deviceId) const override {
    const audio::Backend* backend = found_.load(std::memory_order_relaxed);
    if (deviceId != 0 || backend == nullptr) return WaveOutDriver::DeviceName(deviceId);
    if (!output_.empty()) return backend->Name() + std::string(" device ") + output_;
    return std::string("the default output of ") + backend->Name();
  }

  std::vector<OutputDevice> ListDevices() override {
    for (audio::Backend* backend : Backends())
      if (std::optional<std::vector<OutputDevice>> devices = backend->List()) {
        for (OutputDevice& device : *devices) device.stack = backend->Name();
        return *devices;
      }
    return {};
  }

  // Written before any worker starts (thread creation orders it).
  std::string output_;

  WaveResult Open(std::unique_ptr<WaveOutDevice>& device, std::uint32_t deviceId,
                  const WaveFormat& format, AutoResetEvent& event) override {
    if (deviceId != 0) return WaveResult::NoDevice;
    // The stack the probe found is asked first: asking those before it
    // again, which were not there a moment ago, costs the first sound the
    // time each takes to say so (tens of ms for a PipeWire that is not
    // running). One that has gone since leaves the choice to the list.
    const audio::Backend* found = found_.load(std::memory_order_relaxed);
    for (audio::Backend* backend : Backends()) {
      if (backend != found) continue;
      if (const std::optional<WaveResult> result = backend->Open(device, format, event, output_)) {
        if (*result == WaveResult::Ok) event.Set();
        return *result;
      }
    }
    for (audio::Backend* backend : Backends()) {
      if (backend == found) continue;
      if (const std::optional<WaveResult> result = backend->Open(device, format, event, output_)) {
        if (*result == WaveResult::Ok) event.Set();  // a device signals once when it is open
        return *result;
      }
    }
    return WaveResult::NoDevice;
  }

 private:
  // The stack whose device the last successful probe found.
  std::atomic<const audio::Backend*> found_{nullptr};
};

}  // namespace

static LinuxWaveOutDriver& TheDriver() {
  static LinuxWaveOutDriver driver;
  return driver;
}

WaveOutDriver& SystemWaveOutDriver() { return TheDriver(); }

void SelectSystemOutput(const std::string& name) { TheDriver().output_ = name; }

#endif

}  // namespace platform
