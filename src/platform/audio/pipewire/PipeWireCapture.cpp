// Capture through PipeWire's own API: a pw_stream on a thread loop that
// takes either a source node or, with stream.capture.sink, what a sink
// plays (its monitor ports): the default sink's, the session manager
// linking it as it links playback, or a named sink's. Every wait for the
// server is a timed wait on the thread loop (kServerReplyTimeout).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Realtime.h"
#include "platform/audio/Backend.h"
#include "platform/audio/CaptureDevice.h"
#include "platform/audio/CaptureTimeline.h"
#include "platform/audio/pipewire/PipeWireDevices.h"
#include "platform/audio/pipewire/PipeWireHeaders.h"
#include "platform/audio/pipewire/PipeWireLoop.h"
#include "platform/audio/pipewire/PipeWireStreamSetup.h"

namespace platform::audio {

namespace {

// Buffers between the graph and the loop thread that copies them to the
// ring: each holds one period, so 16 of them (the most a link is given)
// carry the capture through the loop thread being held up for about 0.7 s
// on a graph held to 2048 frames, 3 s at the period asked for. With the graph's default of two, a wait of one
// period would lose the next.
constexpr int kBuffers = 16;
// The largest period a buffer must take, in frames of the stream (the
// graph's largest quantum, 8192, resampled up to four times).
constexpr int kMaxBufferFrames = 4 * 8192;

constexpr std::string_view kMonitor = kMonitorSuffix;

// What the stream links to: a node by name (none: the default sink), and
// whether it takes what that sink plays rather than what a source captures.
struct CaptureTarget {
  std::string node;
  bool sinkMonitor = false;
};

// The node a request names, in the graph `nodes`: a source, a sink (what
// it plays), or "<sink>.monitor" as the pulse server names a sink's
// monitor; with no source, the monitor of the output device or the
// default sink. False, with the reason, when there is none such.
bool FindTarget(const std::vector<PipeWireNode>& nodes, const CaptureRequest& request, CaptureTarget& target,
                std::string& reason) {
  const auto named = [&](const std::string& name, bool (*is)(const PipeWireNode&)) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const PipeWireNode& n) { return n.name == name && is(n); });
  };
  if (request.source.empty()) {
    target = {request.outputDevice, true};
    if (!request.outputDevice.empty() && !named(request.outputDevice, IsSink)) {
      reason = "no output device \"" + request.outputDevice + "\" on PipeWire to capture what it plays";
      return false;
    }
    if (request.outputDevice.empty() && std::none_of(nodes.begin(), nodes.end(), IsSink)) {
      reason = "no output on PipeWire to capture what it plays";
      return false;
    }
    return true;
  }
  if (named(request.source, IsSource)) {
    target = {request.source, false};
    return true;
  }
  if (named(request.source, IsSink)) {
    target = {request.source, true};
    return true;
  }
  const std::string& source = request.source;
  if (source.size() > kMonitor.size() && source.ends_with(kMonitor)) {
    const std::string sink = source.substr(0, source.size() - kMonitor.size());
    if (named(sink, IsSink)) {
      target = {sink, true};
      return true;
    }
  }
  reason = "no capture source \"" + source + "\" on PipeWire";
  return false;
}

class PipeWireCaptureDevice final : public CaptureDevice {
 public:
  PipeWireCaptureDevice(const CaptureRequest& request, std::shared_ptr<PipeWireLoop> loop, const timespec& deadline)
      : CaptureDevice(request.format),
        request_(request),
        deadline_(deadline),
        loop_(std::move(loop)),
        timeline_(request.format.samplesPerSec) {}
  ~PipeWireCaptureDevice() override { Close(); }

  std::optional<WaveResult> Open(std::string& reason) {
    SampleEncoding encoding;
    if (!EncodingOf(request_.format, encoding)) {
      reason = "the capture format is none PipeWire takes";
      return WaveResult::BadFormat;
    }
    if (!Stream().Allocated()) {
      reason = "no memory for the capture's ring";
      return WaveResult::NoDevice;
    }
    broken_.onBroken = [](void* self) { static_cast<PipeWireCaptureDevice*>(self)->Stream().Fail(); };
    broken_.data = this;
    loop_->Lock();
    loop_->WatchLocked(broken_);
    const std::optional<std::vector<PipeWireNode>> nodes = ListAudioNodesLocked(*loop_, deadline_);
    loop_->Unlock();
    if (!nodes) {
      reason = "PipeWire did not answer in time";
      return WaveResult::NoDevice;
    }
    CaptureTarget target;
    if (!FindTarget(*nodes, request_, target, reason)) return WaveResult::NoDevice;

    const WaveFormat& format = request_.format;
    pw_properties* props = StreamProperties("Capture", kCaptureStreamName, "signal-generator-capture", format);
    if (!target.node.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.node.c_str());
    if (target.sinkMonitor) pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");

    std::uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    const int stride = format.blockAlign;
    const spa_pod* params[2] = {
        StreamFormatParam(builder, encoding, format),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(kBuffers, kBuffers, 64), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_CHOICE_RANGE_Int(kMaxBufferFrames * stride, stride, INT32_MAX),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride))),
    };

    loop_->Lock();
    stream_ = pw_stream_new(loop_->Core(), kCaptureStreamName, props);
    if (stream_ == nullptr) {
      loop_->Unlock();
      reason = "PipeWire refused a capture stream";
      return WaveResult::NoDevice;
    }
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = &PipeWireCaptureDevice::OnStateChanged;
      e.process = &PipeWireCaptureDevice::OnProcess;
      return e;
    }();
    pw_stream_add_listener(stream_, &streamListener_, &events, this);
    // A named node is kept: the capture fails rather than follow another.
    auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (!target.node.empty()) flags = static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_DONT_RECONNECT);
    const int result = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 2);
    // Streaming once the session manager has linked it and the graph runs
    // it: from then on what the target gives is captured, so a caller may
    // start playing what it wants to hear. A stream the server took but
    // has not linked within the bound is open too (paused), and captures
    // from when it is linked.
    pw_stream_state state = PW_STREAM_STATE_ERROR;
    const char* error = nullptr;
    if (result >= 0) {
      loop_->WaitLocked([&] {
        state = pw_stream_get_state(stream_, &error);
        return state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_ERROR || loop_->Broken();
      }, deadline_);
      state = pw_stream_get_state(stream_, &error);
    }
    const bool ready = !loop_->Broken() && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING);
    if (!ready) {
      reason = state == PW_STREAM_STATE_ERROR
                   ? std::string("PipeWire refused the capture stream") + (error != nullptr ? ": " : "") +
                         (error != nullptr ? error : "")
                   : "PipeWire did not open the capture stream in time";
    }
    loop_->Unlock();
    if (!ready || Failed()) {
      if (reason.empty()) reason = "PipeWire lost the capture stream while opening it";
      return WaveResult::NoDevice;
    }
    return WaveResult::Ok;
  }

  const char* StackName() const override { return "PipeWire"; }

  WaveResult Close() override {
    if (!loop_) return WaveResult::NotOpen;
    loop_->Lock();
    loop_->UnwatchLocked(broken_);
    if (stream_ != nullptr) {
      spa_hook_remove(&streamListener_);
      pw_stream_destroy(stream_);
      stream_ = nullptr;
    }
    loop_->Unlock();
    loop_.reset();
    return WaveResult::Ok;
  }

 private:
  static void OnStateChanged(void* self, pw_stream_state, pw_stream_state state, const char*) {
    auto* device = static_cast<PipeWireCaptureDevice*>(self);
    if (state == PW_STREAM_STATE_ERROR) device->Stream().Fail();
    if (state == PW_STREAM_STATE_UNCONNECTED && device->connected_) device->Stream().Fail();
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) device->connected_ = true;
    device->loop_->Signal();
  }

  // On the loop thread, once the graph has filled buffers: every one of
  // them into the ring, oldest first.
  static void OnProcess(void* self) {
    auto* device = static_cast<PipeWireCaptureDevice*>(self);
    // The thread that copies from the graph runs real-time where that is
    // granted, as playback's does; asked here, so that it is surely that thread.
    if (!device->raised_) {
      device->raised_ = true;
      RaiseToRealtime(kSoundThreadPriority, "siggen-capture");
      device->loop_->RaiseDataThread();
    }
    // The graph's clock as of the newest cycle that filled a buffer, read
    // before taking them: the buffers taken below reach at least that far.
    pw_time time{};
    const bool timed = pw_stream_get_time_n(device->stream_, &time, sizeof time) == 0 && time.rate.num == 1 &&
                       time.rate.denom != 0;
    if (timed) device->Stream().SetCapturedRate(time.rate.denom);
    std::uint64_t newestFrames = 0;
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(device->stream_)) {
      const spa_data& data = buffer->buffer->datas[0];
      if (data.data != nullptr && data.chunk != nullptr) {
        const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
        const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
        device->Stream().Deliver(static_cast<const std::byte*>(data.data) + offset, size);
        const std::uint64_t frames = size / device->Stream().FrameBytes();
        // Resampling varies a cycle's frames by one or so; more is another
        // period, or a source that gave less than a cycle's worth.
        const std::uint64_t before = device->lastBufferFrames_;
        if (frames == 0 || frames + frames / 100 + 2 < before || before + before / 100 + 2 < frames)
          device->timeline_.Restart();
        device->lastBufferFrames_ = newestFrames = frames;
        device->received_ += frames;
      } else {
        device->timeline_.Restart();
      }
      pw_stream_queue_buffer(device->stream_, buffer);
    }
    // Cycles whose buffers the graph dropped (this thread was held up past
    // all of them) are a break in the capture, which nothing else reports.
    if (timed && newestFrames > 0) {
      const std::uint64_t lost =
          device->timeline_.Note(time.ticks, time.rate.denom, time.now, device->received_, newestFrames / 2);
      if (lost > 0) device->Stream().Lost(lost);
    }
  }

  const CaptureRequest request_;
  // The bound of Open's waits, from the start of the stack's call.
  const timespec deadline_;
  // The stack's connection, held while the device is open.
  std::shared_ptr<PipeWireLoop> loop_;
  PipeWireLoop::BrokenWatch broken_;
  pw_stream* stream_ = nullptr;
  spa_hook streamListener_{};
  bool connected_ = false;  // loop thread only
  bool raised_ = false;     // loop thread only
  // Loop thread only: frames taken from the graph, the last buffer's, and
  // the graph's clock against them.
  std::uint64_t received_ = 0;
  std::uint64_t lastBufferFrames_ = 0;
  CaptureTimeline timeline_;
};

}  // namespace

std::optional<WaveResult> OpenPipeWireCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                                              std::string& reason, std::shared_ptr<PipeWireLoop> loop,
                                              const timespec& deadline) {
  return OpenCaptureDevice<PipeWireCaptureDevice>(device, request, reason, std::move(loop), deadline);
}

}  // namespace platform::audio
