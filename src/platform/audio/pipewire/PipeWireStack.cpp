#include "platform/audio/SoundStack.h"
#include "platform/audio/StackReason.h"
#include "platform/audio/pipewire/PipeWireDevices.h"

namespace platform::audio {

namespace {

class PipeWireStackImpl final : public SoundStack {
 public:
  const char* Name() const override { return "PipeWire"; }

  std::optional<std::vector<OutputDevice>> ListOutputs() override { return ListPipeWireOutputs(); }
  std::optional<std::vector<OutputDevice>> ListSources() override { return ListPipeWireSources(); }

  std::optional<WaveResult> Probe(const WaveFormat& format, const std::string& output, std::string& reason) override {
    const std::optional<WaveResult> result = ProbePipeWireOutput(format, output);
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                         AutoResetEvent& event, const std::string& output,
                                         std::string& reason) override {
    const std::optional<WaveResult> result = OpenPipeWirePlayback(device, format, event, output);
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                        std::string& reason) override {
    return OpenPipeWireCapture(device, request, reason);
  }
};

}  // namespace

SoundStack& PipeWireStack() {
  static PipeWireStackImpl stack;
  return stack;
}

}  // namespace platform::audio
