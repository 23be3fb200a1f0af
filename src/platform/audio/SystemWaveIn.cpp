/*
 * Opens and lists capture sources by asking PipeWire, PulseAudio and ALSA in turn: a backend that
 * answers nullopt passes the question on, and any other answer is final. Opening checks the format
 * first, so a bad one reaches no backend. Builds without the Linux stacks get a driver that
 * refuses to open and lists nothing.
 */
#include "platform/audio/SystemWaveIn.h"

#include <array>

#include "platform/audio/Backend.h"
#include "platform/audio/CaptureDevice.h"

namespace platform {

#if SIGGEN_LINUX_SOUND_STACKS

namespace {

// The order playback asks the stacks in (SystemWaveOut.cpp): the first
// that is there decides, so capture runs where the output plays.
std::array<audio::CaptureBackend*, 3> CaptureBackends() {
  return {&audio::PipeWireCaptureBackend(), &audio::PulseCaptureBackend(), &audio::AlsaCaptureBackend()};
}

class LinuxWaveInDriver final : public WaveInDriver {
 public:
  WaveResult Open(std::unique_ptr<WaveInDevice>& device, const std::string& source, const std::string& outputDevice,
                  const WaveFormat& format, std::string& reason) override {
    if (!audio::IsPlayablePcm(format)) {
      reason = "the capture format is none the program plays";
      return WaveResult::BadFormat;
    }
    const audio::CaptureRequest request{source, outputDevice, format};
    for (audio::CaptureBackend* backend : CaptureBackends()) {
      // An error ends the search too: if PulseAudio answers NoDevice, that is returned and ALSA is
      // not asked, with `reason` left as the backend set it.
      if (const std::optional<WaveResult> result = backend->Open(device, request, reason)) return *result;
    }
    reason = "no sound stack to capture from";
    return WaveResult::NoDevice;
  }

  std::vector<OutputDevice> ListDevices() override {
    for (audio::CaptureBackend* backend : CaptureBackends())
      if (std::optional<std::vector<OutputDevice>> sources = backend->List()) {
        // An empty list still counts as an answer, so the caller then gets no sources instead of
        // the next stack's.
        for (OutputDevice& source : *sources) source.stack = backend->Name();
        return *sources;
      }
    return {};
  }
};

}  // namespace

WaveInDriver& SystemWaveInDriver() {
  // Built on the first call and shared by every caller after it.
  static LinuxWaveInDriver driver;
  return driver;
}

#else

namespace {

class NoWaveInDriver final : public WaveInDriver {
 public:
  WaveResult Open(std::unique_ptr<WaveInDevice>&, const std::string&, const std::string&, const WaveFormat&,
                  std::string& reason) override {
    reason = "capture is not supported on this system";
    return WaveResult::NoDevice;
  }
  std::vector<OutputDevice> ListDevices() override { return {}; }
};

}  // namespace

WaveInDriver& SystemWaveInDriver() {
  static NoWaveInDriver driver;
  return driver;
}

#endif

}  // namespace platform
