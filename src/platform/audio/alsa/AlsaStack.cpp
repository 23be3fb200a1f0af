/*
 * Adapts the free ALSA functions to the SoundStack interface, keeping no state of its own between
 * calls. Probing and opening playback return a result from which the reason text is then derived,
 * while capture passes the caller's reason straight down.
 */
#include "platform/audio/SoundStack.h"
#include "platform/audio/StackReason.h"
#include "platform/audio/alsa/AlsaDevices.h"

namespace platform::audio {

namespace {

class AlsaStackImpl final : public SoundStack {
 public:
  const char* Name() const override { return "ALSA"; }

  std::optional<std::vector<OutputDevice>> ListOutputs() override { return ListAlsaOutputs(); }
  std::optional<std::vector<OutputDevice>> ListSources() override { return ListAlsaSources(); }

  std::optional<WaveResult> Probe(const WaveFormat& format, const std::string& output, std::string& reason) override {
    const std::optional<WaveResult> result = ProbeAlsaOutput(format, output);
    // Assigned whatever the result, so text left in reason by an earlier attempt does not survive
    // this call.
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                         AutoResetEvent& event, const std::string& output,
                                         std::string& reason) override {
    const std::optional<WaveResult> result = OpenAlsaPlayback(device, format, event, output);
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                        std::string& reason) override {
    return OpenAlsaCapture(device, request, reason);
  }
};

}  // namespace

SoundStack& AlsaStack() {
  // Built on the first call, with concurrent first calls serialised by the language; callers share
  // this one object and must not delete it.
  static AlsaStackImpl stack;
  return stack;
}

}  // namespace platform::audio
