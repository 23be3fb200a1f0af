// The system's sound driver on Linux: the sound stacks in one list, the
// first that is there deciding for both directions.
#include <array>
#include <atomic>
#include <string>

#include "platform/SoundDriver.h"
#include "platform/audio/Backend.h"

#if SIGGEN_LINUX_SOUND_STACKS
#include "platform/audio/SoundStack.h"
#endif

namespace platform {

namespace audio {

bool IsPlayablePcm(const WaveFormat& format) {
  SampleEncoding encoding;
  return EncodingOf(format, encoding) && format.channels >= 1 && format.channels <= 8 &&
         format.samplesPerSec > 0 && format.blockAlign == format.channels * format.bitsPerSample / 8 &&
         format.avgBytesPerSec == format.blockAlign * format.samplesPerSec;
}

#if SIGGEN_LINUX_SOUND_STACKS

std::span<SoundStack* const> SoundStacks() {
  static const std::array<SoundStack*, 3> stacks = {&PipeWireStack(), &PulseStack(), &AlsaStack()};
  return stacks;
}

#endif

}  // namespace audio

#if SIGGEN_LINUX_SOUND_STACKS

namespace {

using audio::SoundStack;

// The stack the last successful probe found is asked first, by playback
// and capture alike, so that capture runs where the output plays; asking
// those before it again, which were not there a moment ago, would also
// cost the first sound the time each takes to say so (tens of ms for a
// PipeWire that is not running). One that has gone since leaves the
// choice to the list.
template <class Call>
auto FirstThatIsThere(const SoundStack* found, Call call) -> decltype(call(*audio::SoundStacks().front())) {
  for (SoundStack* stack : audio::SoundStacks())
    if (stack == found)
      if (auto answer = call(*stack)) return answer;
  for (SoundStack* stack : audio::SoundStacks())
    if (stack != found)
      if (auto answer = call(*stack)) return answer;
  return std::nullopt;
}

class LinuxSoundDriver final : public SoundDriver {
 public:
  WaveResult Probe(const std::string& output, const WaveFormat& format) override {
    for (SoundStack* stack : audio::SoundStacks()) {
      std::string reason;
      if (const std::optional<WaveResult> result = stack->Probe(format, output, reason)) {
        found_.store(*result == WaveResult::Ok ? stack : nullptr, std::memory_order_relaxed);
        return *result;
      }
    }
    found_.store(nullptr, std::memory_order_relaxed);
    return WaveResult::NoDevice;
  }

  std::string OutputName(const std::string& output) const override {
    const SoundStack* stack = found_.load(std::memory_order_relaxed);
    if (stack == nullptr) return SoundDriver::OutputName(output);
    if (!output.empty()) return stack->Name() + std::string(" device ") + output;
    return std::string("the default output of ") + stack->Name();
  }

  WaveResult OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const std::string& output,
                          const WaveFormat& format, AutoResetEvent& event) override {
    std::string reason;
    const std::optional<WaveResult> result = FirstThatIsThere(found_.load(std::memory_order_relaxed),
                                                              [&](SoundStack& stack) {
                                                                return stack.OpenPlayback(device, format, event,
                                                                                          output, reason);
                                                              });
    if (result == WaveResult::Ok) event.Set();  // a device signals once when it is open
    return result.value_or(WaveResult::NoDevice);
  }

  std::vector<OutputDevice> ListOutputs() override {
    return List([](SoundStack& stack) { return stack.ListOutputs(); });
  }

  WaveResult OpenCapture(std::unique_ptr<WaveInDevice>& device, const std::string& source,
                         const std::string& output, const WaveFormat& format, std::string& reason) override {
    if (!audio::IsPlayablePcm(format)) {
      reason = "the capture format is none the program plays";
      return WaveResult::BadFormat;
    }
    const audio::CaptureRequest request{source, output, format};
    const std::optional<WaveResult> result =
        FirstThatIsThere(found_.load(std::memory_order_relaxed),
                         [&](SoundStack& stack) { return stack.OpenCapture(device, request, reason); });
    if (!result) reason = "no sound stack to capture from";
    return result.value_or(WaveResult::NoDevice);
  }

  std::vector<OutputDevice> ListSources() override {
    return List([](SoundStack& stack) { return stack.ListSources(); });
  }

 private:
  // The devices of the first stack that is there, each marked with its name.
  template <class Lister>
  static std::vector<OutputDevice> List(Lister list) {
    for (SoundStack* stack : audio::SoundStacks())
      if (std::optional<std::vector<OutputDevice>> devices = list(*stack)) {
        for (OutputDevice& device : *devices) device.stack = stack->Name();
        return *devices;
      }
    return {};
  }

  // The stack whose output the last successful probe found.
  std::atomic<const SoundStack*> found_{nullptr};
};

}  // namespace

SoundDriver& SystemSoundDriver() {
  static LinuxSoundDriver driver;
  return driver;
}

#endif

}  // namespace platform
