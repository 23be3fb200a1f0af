#include "platform/audio/SoundStack.h"
#include "platform/audio/StackReason.h"
#include "platform/audio/pulse/PulseDevices.h"

namespace platform::audio {

namespace {

class PulseStackImpl final : public SoundStack {
 public:
  const char* Name() const override { return "PulseAudio"; }

  std::optional<std::vector<OutputDevice>> ListOutputs() override { return ListPulseOutputs(); }
  std::optional<std::vector<OutputDevice>> ListSources() override { return ListPulseSources(); }

  std::optional<WaveResult> Probe(const WaveFormat& format, const std::string& output, std::string& reason) override {
    const std::optional<WaveResult> result = ProbePulseOutput(format, output);
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                         AutoResetEvent& event, const std::string& output,
                                         std::string& reason) override {
    const std::optional<WaveResult> result = OpenPulsePlayback(device, format, event, output);
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                        std::string& reason) override {
    return OpenPulseCapture(device, request, reason);
  }
};

}  // namespace

SoundStack& PulseStack() {
  static PulseStackImpl stack;
  return stack;
}

}  // namespace platform::audio
