// Capture from a PulseAudio server (or PipeWire's pulse server): a record
// stream on the asynchronous API with a threaded main loop, from a named
// source, the monitor of a named sink, or the default sink's monitor.
// Every wait for the server is bounded (kServerReplyTimeout).
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/Realtime.h"
#include "platform/audio/Backend.h"
#include "platform/audio/CaptureDevice.h"
#include "platform/audio/pulse/PulseDevices.h"
#include "platform/audio/pulse/PulseLibrary.h"
#include "platform/audio/pulse/PulseLoop.h"
#include "platform/audio/pulse/PulseSampleSpec.h"

namespace platform::audio {

namespace {

// The server's name for the default sink's monitor, resolved when the
// stream connects.
constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";
// The server hands over what it captured every 1024 frames at 44100 Hz
// (23 ms; as long at other rates), so the ring fills evenly and a reader
// waiting for sound is not kept waiting long. The server keeps up to its
// own maximum (about 4 MB) for a client that is held up.
constexpr std::uint32_t kFragmentFrames = 1024;

// With a connection: the monitor source of the sink named `sink`; empty
// when there is no such sink or the server did not answer in time.
std::string MonitorOfSink(PulseLoop& loop, const std::string& sink, PulseLoop::Deadline deadline) {
  struct Query {
    PulseLoop* loop = nullptr;
    std::string monitor;
    bool done = false;
  } query;
  query.loop = &loop;
  const bool answered = loop.RunQuery(query.done, deadline, [&] {
    return pa_context_get_sink_info_by_name(
        loop.Context(), sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* q) {
          auto* query = static_cast<Query*>(q);
          if (info != nullptr && info->monitor_source_name != nullptr) query->monitor = info->monitor_source_name;
          if (eol != 0) query->done = true;
          query->loop->Notify();
        },
        &query);
  });
  return answered ? query.monitor : std::string();
}

class PulseCaptureDevice final : public CaptureDevice {
 public:
  PulseCaptureDevice(const CaptureRequest& request, std::shared_ptr<PulseLoop> loop, PulseLoop::Deadline deadline)
      : CaptureDevice(request.format), request_(request), deadline_(deadline), loop_(std::move(loop)) {}
  ~PulseCaptureDevice() override { Close(); }

  std::optional<WaveResult> Open(std::string& reason) {
    if (!Stream().Allocated()) {
      reason = "no memory for the capture's ring";
      return WaveResult::NoDevice;
    }
    const pa_sample_spec spec = PulseSampleSpec(request_.format);
    if (pa_sample_spec_valid(&spec) == 0) {
      reason = "PulseAudio cannot capture that format";
      return WaveResult::BadFormat;
    }

    std::string source = request_.source;
    if (source.empty() && request_.outputDevice.empty()) source = kDefaultMonitor;
    if (source.empty()) {
      source = MonitorOfSink(*loop_, request_.outputDevice, deadline_);
      if (source.empty()) {
        reason = "no output device \"" + request_.outputDevice + "\" on PulseAudio to capture what it plays";
        return WaveResult::NoDevice;
      }
    }

    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kCaptureStreamName);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "test");
    loop_->Lock();
    // libpulse's loop thread copies from the server into the ring: it runs
    // real-time where that is granted, as playback's does.
    pa_threaded_mainloop_once_unlocked(
        loop_->Loop(), [](pa_threaded_mainloop*, void*) { RaiseToRealtime(kSoundThreadPriority, "siggen-pulse-in"); },
        nullptr);
    stream_ = pa_stream_new_with_proplist(loop_->Context(), kCaptureStreamName, &spec, &map, props);
    pa_proplist_free(props);
    if (stream_ == nullptr) {
      loop_->Unlock();
      reason = "PulseAudio cannot capture that format";
      return WaveResult::BadFormat;
    }
    pa_stream_set_state_callback(stream_, &PulseCaptureDevice::OnState, this);
    pa_stream_set_read_callback(stream_, &PulseCaptureDevice::OnReadable, this);
    pa_stream_set_moved_callback(stream_, &PulseCaptureDevice::OnMoved, this);
    const std::uint32_t frameBytes = request_.format.blockAlign;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);  // playback's only
    attr.fragsize = FramesAtRate(kFragmentFrames, request_.format.samplesPerSec) * frameBytes;
    // A source named, or a named sink's monitor, is kept: the capture
    // fails rather than follow another. The default's may move with it.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (source != kDefaultMonitor) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    const int connected = pa_stream_connect_record(stream_, source.c_str(), &attr, flags);
    loop_->Unlock();
    if (connected < 0) {
      reason = "PulseAudio refused to capture from \"" + source + "\"";
      return WaveResult::NoDevice;
    }
    pa_stream_state_t state = PA_STREAM_CREATING;
    const bool settled = loop_->WaitUntil(
        [&] {
          state = pa_stream_get_state(stream_);
          return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        deadline_);
    if (!settled) {
      reason = "PulseAudio did not open the capture stream in time";
      return WaveResult::NoDevice;
    }
    if (state != PA_STREAM_READY) {
      loop_->Lock();
      const int error = pa_context_errno(loop_->Context());
      loop_->Unlock();
      if (error == PA_ERR_NOTSUPPORTED || error == PA_ERR_INVALID) {
        reason = "PulseAudio cannot capture that format from \"" + source + "\"";
        return WaveResult::BadFormat;
      }
      reason = error == PA_ERR_NOENTITY ? "no capture source \"" + source + "\" on PulseAudio"
                                        : "PulseAudio refused to capture from \"" + source + "\": " + pa_strerror(error);
      return WaveResult::NoDevice;
    }
    loop_->Lock();
    AskSourceRate();
    loop_->Unlock();
    return WaveResult::Ok;
  }

  const char* StackName() const override { return "PulseAudio"; }

  WaveResult Close() override {
    if (!loop_) return WaveResult::NotOpen;
    if (stream_ != nullptr) {
      loop_->Lock();
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_moved_callback(stream_, nullptr, nullptr);
      ForgetSourceQuery();
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
      loop_->Unlock();
    }
    loop_.reset();
    return WaveResult::Ok;
  }

 private:
  // Loop thread: all the server has handed over, into the ring. A hole
  // (audio the server lost before it reached us) is counted, not filled.
  static void OnReadable(pa_stream* stream, std::size_t, void* self) {
    auto* device = static_cast<PulseCaptureDevice*>(self);
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data != nullptr)
        device->Stream().Deliver(static_cast<const std::byte*>(data), bytes);
      else
        device->Stream().Lost(bytes / device->Stream().FrameBytes());
      pa_stream_drop(stream);
    }
  }

  // With the loop locked: asks the server for the source the stream
  // captures from, whose rate is the one captured (the server resamples
  // from it). Nothing waits for the answer; Close cancels a question still
  // open, and a server that never answers leaves the rate unknown (0).
  void AskSourceRate() {
    ForgetSourceQuery();
    const std::uint32_t source = pa_stream_get_device_index(stream_);
    if (source == PA_INVALID_INDEX) return;
    sourceQuery_ = pa_context_get_source_info_by_index(loop_->Context(), source, &OnSourceInfo, this);
  }
  void ForgetSourceQuery() {
    if (sourceQuery_ == nullptr) return;
    pa_operation_cancel(sourceQuery_);
    pa_operation_unref(sourceQuery_);
    sourceQuery_ = nullptr;
  }
  static void OnSourceInfo(pa_context*, const pa_source_info* info, int, void* self) {
    auto* device = static_cast<PulseCaptureDevice*>(self);
    if (info != nullptr) device->Stream().SetCapturedRate(info->sample_spec.rate);
  }

  // The default sink changed and its monitor with it: that one's rate is
  // the one captured from now on.
  static void OnMoved(pa_stream*, void* self) {
    auto* device = static_cast<PulseCaptureDevice*>(self);
    device->Stream().SetCapturedRate(0);
    device->AskSourceRate();
  }

  static void OnState(pa_stream* stream, void* self) {
    auto* device = static_cast<PulseCaptureDevice*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) device->Stream().Fail();
    device->loop_->Notify();
  }

  const CaptureRequest request_;
  // The bound of Open's waits, from the start of the stack's call.
  const PulseLoop::Deadline deadline_;
  // The stack's connection, held while the device is open; a connection
  // that fails fails the stream with it (OnState).
  std::shared_ptr<PulseLoop> loop_;
  pa_stream* stream_ = nullptr;
  pa_operation* sourceQuery_ = nullptr;  // with the loop locked
};

}  // namespace

std::optional<WaveResult> OpenPulseCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                           std::string& reason, std::shared_ptr<PulseLoop> loop,
                                           PulseLoop::Deadline deadline) {
  return OpenCaptureDevice<PulseCaptureDevice>(device, request, reason, std::move(loop), deadline);
}

}  // namespace platform::audio
