// PulseAudio as one stack: one connection to the server
// (StackConnection.h), shared by every call while it is in use: probe,
// lists, playback and capture streams open at once.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/audio/SoundStack.h"
#include "platform/audio/StackConnection.h"
#include "platform/audio/StackReason.h"
#include "platform/audio/pulse/PulseDevices.h"
#include "platform/audio/pulse/PulseLoop.h"
#include "platform/audio/pulse/PulseSampleSpec.h"

namespace platform::audio {

namespace {

using Deadline = PulseLoop::Deadline;

// The sink a stream that names none plays to; empty when the server has
// none or did not answer by the deadline.
std::string DefaultSink(PulseLoop& loop, Deadline deadline) {
  struct Query {
    PulseLoop* loop;
    std::string sink;
    bool done = false;
  } query{&loop, {}};
  loop.RunQuery(query.done, deadline, [&] {
    return pa_context_get_server_info(
        loop.Context(),
        [](pa_context*, const pa_server_info* server, void* q) {
          auto* query = static_cast<Query*>(q);
          if (server != nullptr && server->default_sink_name != nullptr) query->sink = server->default_sink_name;
          query->done = true;
          query->loop->Notify();
        },
        &query);
  });
  return query.sink;
}

// Whether the server has the sink named `sink`.
bool HasSink(PulseLoop& loop, const std::string& sink, Deadline deadline) {
  struct Query {
    PulseLoop* loop;
    bool done = false, found = false;
  } query{&loop};
  const bool listed = loop.RunQuery(query.done, deadline, [&] {
    return pa_context_get_sink_info_by_name(
        loop.Context(), sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* q) {
          auto* query = static_cast<Query*>(q);
          if (info != nullptr) query->found = true;
          if (eol != 0) query->done = true;
          query->loop->Notify();
        },
        &query);
  });
  return listed && query.found;
}

// The server's sinks or sources (`Info` pa_sink_info or pa_source_info),
// by one of its list queries; empty when it did not answer in time.
template <class Info, class Start>
std::vector<OutputDevice> ListOf(PulseLoop& loop, Deadline deadline, Start start) {
  struct Query {
    PulseLoop* loop;
    std::vector<OutputDevice> devices;
    bool done = false;
  } query{&loop, {}};
  const auto onInfo = [](pa_context*, const Info* info, int eol, void* q) {
    auto* query = static_cast<Query*>(q);
    if (info != nullptr)
      query->devices.push_back({info->name, info->description != nullptr ? info->description : "", false, {}});
    if (eol != 0) query->done = true;
    query->loop->Notify();
  };
  if (!loop.RunQuery(query.done, deadline, [&] { return start(loop.Context(), +onInfo, &query); })) return {};
  return query.devices;
}

class PulseStackImpl final : public SoundStack {
 public:
  const char* Name() const override { return "PulseAudio"; }

  std::optional<std::vector<OutputDevice>> ListOutputs() override {
    return WithConnection<std::vector<OutputDevice>>(
        [](PulseLoop& loop, Deadline deadline) {
          std::vector<OutputDevice> sinks = ListOf<pa_sink_info>(loop, deadline, pa_context_get_sink_info_list);
          if (sinks.empty()) return sinks;
          const std::string defaultSink = DefaultSink(loop, deadline);
          for (OutputDevice& sink : sinks) sink.isDefault = !defaultSink.empty() && sink.name == defaultSink;
          return sinks;
        },
        [](PulseLoop::Outcome) { return std::vector<OutputDevice>{}; });
  }

  // The server's sources, sinks' monitors among them; the default sink's
  // monitor is what an empty source captures.
  std::optional<std::vector<OutputDevice>> ListSources() override {
    return WithConnection<std::vector<OutputDevice>>(
        [](PulseLoop& loop, Deadline deadline) {
          std::vector<OutputDevice> sources =
              ListOf<pa_source_info>(loop, deadline, pa_context_get_source_info_list);
          if (sources.empty()) return sources;
          const std::string defaultSink = DefaultSink(loop, deadline);
          for (OutputDevice& source : sources)
            source.isDefault = !defaultSink.empty() && source.name == defaultSink + ".monitor";
          return sources;
        },
        [](PulseLoop::Outcome) { return std::vector<OutputDevice>{}; });
  }

  // Asks the server for the sink (its default, or the one named); no
  // stream is opened.
  std::optional<WaveResult> Probe(const WaveFormat& format, const std::string& output, std::string& reason) override {
    const std::optional<WaveResult> result = ProbeOutput(format, output);
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                         AutoResetEvent& event, const std::string& output,
                                         std::string& reason) override {
    const std::optional<WaveResult> result = WithConnection<WaveResult>(
        [&](const std::shared_ptr<PulseLoop>& loop, Deadline deadline) {
          return OpenPulsePlayback(device, format, event, output, loop, deadline).value_or(WaveResult::NoDevice);
        },
        [](PulseLoop::Outcome) { return WaveResult::NoDevice; });
    // The probe's connection is the device's now, or no longer wanted.
    ReleaseProbed();
    reason = OutputReason(result, Name(), output);
    return result;
  }

  std::optional<WaveResult> OpenCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                        std::string& reason) override {
    return WithConnection<WaveResult>(
        [&](const std::shared_ptr<PulseLoop>& loop, Deadline deadline) {
          return OpenPulseCapture(device, request, reason, loop, deadline).value_or(WaveResult::NoDevice);
        },
        [&](PulseLoop::Outcome) {
          reason = "PulseAudio did not answer in time";
          return WaveResult::NoDevice;
        });
  }

 private:
  std::optional<WaveResult> ProbeOutput(const WaveFormat& format, const std::string& output) {
    if (!IsPlayablePcm(format)) return WaveResult::BadFormat;
    return WithConnection<WaveResult>(
        [&](PulseLoop& loop, Deadline deadline) {
          // A format libpulse itself cannot describe no server plays.
          const pa_sample_spec spec = PulseSampleSpec(format);
          if (pa_sample_spec_valid(&spec) == 0) return WaveResult::BadFormat;
          const std::string sink = output.empty() ? DefaultSink(loop, deadline) : output;
          return !sink.empty() && HasSink(loop, sink, deadline) ? WaveResult::Ok : WaveResult::NoDevice;
        },
        [](PulseLoop::Outcome) { return WaveResult::NoDevice; }, true);
  }

  // Runs `call(connection, deadline)` on the stack's connection, made now
  // if there is none or the one held has died, all within one deadline:
  // nullopt when there is no server; `silent(outcome)` when it does not
  // answer. A call that fails because the connection died under it is
  // made once more on a new one, as if it had died just before. `keep`:
  // a call that succeeds keeps its connection for the playback to come.
  template <class Result, class Call, class Silent>
  std::optional<Result> WithConnection(Call call, Silent silent, bool keep = false) {
    const Deadline deadline = PulseLoop::DeadlineFromNow();
    for (int attempt = 0;; ++attempt) {
      PulseLoop::Outcome outcome = PulseLoop::Outcome::Ready;
      const std::shared_ptr<PulseLoop> loop = Connection(deadline, outcome);
      if (outcome == PulseLoop::Outcome::NoServer) return std::nullopt;
      if (loop == nullptr) return silent(outcome);
      Result result = Invoke(call, loop, deadline);
      if (keep && !Failed(result)) Keep(loop);
      if (attempt > 0 || !Failed(result) || loop->Alive()) return result;
    }
  }

  static bool Failed(WaveResult result) { return result != WaveResult::Ok; }
  static bool Failed(const std::vector<OutputDevice>& devices) { return devices.empty(); }

  template <class Call>
  static auto Invoke(Call& call, const std::shared_ptr<PulseLoop>& loop, Deadline deadline) {
    if constexpr (std::is_invocable_v<Call&, const std::shared_ptr<PulseLoop>&, Deadline>)
      return call(loop, deadline);
    else
      return call(*loop, deadline);
  }

  // The connection in use while it is alive, else a new one (null when the
  // server is not there, or did not answer by the deadline: `outcome`).
  std::shared_ptr<PulseLoop> Connection(Deadline deadline, PulseLoop::Outcome& outcome) {
    return connection_.Get([&]() -> std::shared_ptr<PulseLoop> {
      auto fresh = std::make_shared<PulseLoop>();
      outcome = fresh->Connect(deadline);
      return outcome == PulseLoop::Outcome::Ready ? fresh : nullptr;
    });
  }
  void Keep(const std::shared_ptr<PulseLoop>& loop) { connection_.Keep(loop); }
  void ReleaseProbed() { connection_.ReleaseProbed(); }

  StackConnection<PulseLoop> connection_;
};

}  // namespace

SoundStack& PulseStack() {
  // Never destroyed: the program's exit does not wait for the loop thread
  // of a connection no stream uses any more.
  static PulseStackImpl& stack = *new PulseStackImpl;
  return stack;
}

}  // namespace platform::audio
