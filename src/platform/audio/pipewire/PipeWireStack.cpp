// PipeWire as one stack: one connection to the server (StackConnection.h),
// shared by every call while it is in use: probe, lists, playback and
// capture streams open at once, on its one loop.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/SoundStack.h"
#include "platform/audio/StackConnection.h"
#include "platform/audio/StackReason.h"
#include "platform/audio/pipewire/PipeWireDevices.h"
#include "platform/audio/pipewire/PipeWireLoop.h"

namespace platform::audio {

namespace {

class PipeWireStackImpl final : public SoundStack {
 public:
  const char* Name() const override { return "PipeWire"; }

  // The audio sinks, from one listing of the server's objects. A server
  // that does not answer in time lists none.
  std::optional<std::vector<OutputDevice>> ListOutputs() override {
    const std::optional<std::vector<PipeWireNode>> nodes = ListNodes();
    if (!nodes) return std::nullopt;
    std::vector<OutputDevice> sinks;
    for (const PipeWireNode& node : *nodes)
      if (node.mediaClass == "Audio/Sink") sinks.push_back({node.name, node.description, node.isDefault, {}});
    return sinks;
  }

  // The sources, then what each sink plays under the name the pulse
  // server gives it ("<sink>.monitor"), from one listing of the graph; the
  // default sink's is what an empty source captures.
  std::optional<std::vector<OutputDevice>> ListSources() override {
    const std::optional<std::vector<PipeWireNode>> nodes = ListNodes();
    if (!nodes) return std::nullopt;
    std::vector<OutputDevice> sources;
    for (const PipeWireNode& node : *nodes)
      if (IsSource(node)) sources.push_back({node.name, node.description, false, {}});
    for (const PipeWireNode& node : *nodes)
      if (IsSink(node))
        sources.push_back({node.name + kMonitorSuffix, "Monitor of " + node.description, node.isDefault, {}});
    return sources;
  }

  // Lists the server's objects once and looks for the audio sink; no
  // stream is opened.
  std::optional<WaveResult> Probe(const WaveFormat& format, const std::string& output, std::string& reason) override {
    std::optional<WaveResult> result = WaveResult::BadFormat;
    if (IsPlayablePcm(format)) {
      result = WithConnection<WaveResult>(
          [&](const std::shared_ptr<PipeWireLoop>& loop, const timespec& deadline) {
            loop->Lock();
            const std::optional<std::vector<PipeWireNode>> nodes =
                ListAudioNodesLocked(*loop, deadline, NodeDefaults::Unmarked);
            loop->Unlock();
            if (nodes)
              for (const PipeWireNode& node : *nodes)
                if (node.mediaClass == "Audio/Sink" && (output.empty() || node.name == output)) return WaveResult::Ok;
            return WaveResult::NoDevice;
          },
          true);
    }
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                         AutoResetEvent& event, const std::string& output,
                                         std::string& reason) override {
    const std::optional<WaveResult> result =
        WithConnection<WaveResult>([&](const std::shared_ptr<PipeWireLoop>& loop, const timespec& deadline) {
          return OpenPipeWirePlayback(device, format, event, output, loop, deadline).value_or(WaveResult::NoDevice);
        });
    // The probe's connection is the device's now, or no longer wanted.
    ReleaseProbed();
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                        std::string& reason) override {
    return WithConnection<WaveResult>([&](const std::shared_ptr<PipeWireLoop>& loop, const timespec& deadline) {
      return OpenPipeWireCapture(device, request, reason, loop, deadline).value_or(WaveResult::NoDevice);
    });
  }

 private:
  // The graph's audio nodes; an empty list when the server did not answer
  // in time, nullopt when there is none.
  std::optional<std::vector<PipeWireNode>> ListNodes() {
    return WithConnection<std::vector<PipeWireNode>>(
        [](const std::shared_ptr<PipeWireLoop>& loop, const timespec& deadline) {
          loop->Lock();
          std::optional<std::vector<PipeWireNode>> nodes = ListAudioNodesLocked(*loop, deadline);
          loop->Unlock();
          return nodes.value_or(std::vector<PipeWireNode>{});
        });
  }

  static bool Failed(WaveResult result) { return result != WaveResult::Ok; }
  static bool Failed(const std::vector<PipeWireNode>& nodes) { return nodes.empty(); }

  // Runs `call(connection, deadline)` on the stack's connection, made now
  // if there is none or the one held has died, within one deadline;
  // nullopt when there is no server. A call that fails because the
  // connection died under it is made once more on a new one, as if it had
  // died just before. `keep`: a call that succeeds keeps its connection
  // for the playback to come.
  template <class Result, class Call>
  std::optional<Result> WithConnection(Call call, bool keep = false) {
    // Taken at the first attempt and kept for the second: every thread
    // loop's clock is the same monotonic clock.
    std::optional<timespec> deadline;
    for (int attempt = 0;; ++attempt) {
      const std::shared_ptr<PipeWireLoop> loop = Connection();
      if (loop == nullptr) return std::nullopt;
      if (!deadline) deadline = loop->DeadlineFromNow();
      Result result = call(loop, *deadline);
      if (keep && !Failed(result)) Keep(loop);
      if (attempt > 0 || !Failed(result) || loop->Alive()) return result;
    }
  }

  // The connection in use while it is alive, else a new one; null when the
  // server is not there (connecting fails at once).
  std::shared_ptr<PipeWireLoop> Connection() {
    return connection_.Get([]() -> std::shared_ptr<PipeWireLoop> {
      auto fresh = std::make_shared<PipeWireLoop>("siggen-pipewire", "siggen-pw-data");
      return fresh->Connect() == PipeWireLoop::Outcome::Ready ? fresh : nullptr;
    });
  }
  void Keep(const std::shared_ptr<PipeWireLoop>& loop) { connection_.Keep(loop); }
  void ReleaseProbed() { connection_.ReleaseProbed(); }

  StackConnection<PipeWireLoop> connection_;
};

}  // namespace

SoundStack& PipeWireStack() {
  // Never destroyed: the program's exit does not wait for the loop thread
  // of a connection no stream uses any more.
  static PipeWireStackImpl& stack = *new PipeWireStackImpl;
  return stack;
}

}  // namespace platform::audio
