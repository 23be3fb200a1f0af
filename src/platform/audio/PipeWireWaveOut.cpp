// Output through PipeWire's own API: a pw_stream on a thread loop that
// asks the graph for its own rate and sample format (so a graph allowed to
// run at the stream's rate passes the samples untouched) and follows the
// default sink. Every wait for the server is a timed wait on the thread
// loop (kServerReplyTimeout).
#include <errno.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// SPA's headers build their objects with C compound literals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#pragma GCC diagnostic pop

#include "platform/Realtime.h"
#include "platform/audio/Backend.h"
#include "platform/audio/SpaAudioFormat.h"
#include "platform/audio/QueuedDevice.h"

namespace platform::audio {

namespace {

using Clock = std::chrono::steady_clock;

// The graph's period this stream asks for: 2048 frames at 44100 Hz
// (46 ms), as long at other rates (2229 frames at 48000, 4458 at 96000).
// The worker keeps two 186 ms blocks queued, so nothing needs less; with
// it the graph wakes as rarely as it can, and "Stop" is silent within
// about two periods. The graph limits it to its largest quantum
// (default.clock.max-quantum), 2048 frames of its own rate whatever the
// rate (PipeWire 0.3.65): a 46 ms period at 44100, 43 ms at 48000, 21 ms
// at 96000, 11 ms at 192000.
constexpr std::uint32_t kNodeLatencyFrames = 2048;

void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// A thread loop with a context and a connection to the server.
class PipeWireConnection {
 public:
  enum class Outcome { Ready, NoServer };

  PipeWireConnection() {
    InitialiseOnce();
    loop_ = pw_thread_loop_new("siggen-pipewire", nullptr);
    if (loop_ == nullptr) return;
    pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, kApplicationName, PW_KEY_APP_ID,
                                             kApplicationId, PW_KEY_APP_ICON_NAME, kApplicationId,
                                             nullptr);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), props, 0);
  }
  ~PipeWireConnection() {
    if (loop_ == nullptr) return;
    if (core_ != nullptr) {
      Lock();
      spa_hook_remove(&coreListener_);
      pw_core_disconnect(core_);
      Unlock();
    }
    // Joins the loop thread, which only ever runs our short callbacks.
    pw_thread_loop_stop(loop_);
    if (context_ != nullptr) pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
  }
  PipeWireConnection(const PipeWireConnection&) = delete;
  PipeWireConnection& operator=(const PipeWireConnection&) = delete;

  // A missing or refusing socket fails at once.
  Outcome Connect() {
    deadline_ = {};
    if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) return Outcome::NoServer;
    pw_thread_loop_get_time(loop_, &deadline_,
                            std::chrono::nanoseconds(kServerReplyTimeout).count());
    Lock();
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_ != nullptr) {
      static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = &PipeWireConnection::OnDone;
        e.error = &PipeWireConnection::OnError;
        return e;
      }();
      pw_core_add_listener(core_, &coreListener_, &events, this);
    }
    Unlock();
    return core_ != nullptr ? Outcome::Ready : Outcome::NoServer;
  }

  // The context's data thread runs the stream's side of each graph cycle
  // (libpipewire makes it real-time itself). It is started by whichever
  // thread connected the stream and would show under that thread's name,
  // so it gets its own; called once it runs, from the loop thread.
  void NameDataThread() {
    pw_data_loop* data = context_ != nullptr ? pw_context_get_data_loop(context_) : nullptr;
    spa_thread* thread = data != nullptr ? pw_data_loop_get_thread(data) : nullptr;
    // libpipewire's threads are POSIX threads, its handle the pthread_t.
    if (thread != nullptr) pthread_setname_np(reinterpret_cast<pthread_t>(thread), "siggen-pw-data");
  }

  void Lock() { pw_thread_loop_lock(loop_); }
  void Unlock() { pw_thread_loop_unlock(loop_); }
  void Signal() { pw_thread_loop_signal(loop_, false); }
  pw_core* Core() const { return core_; }
  bool Broken() const { return broken_; }  // with the loop locked

  // With the loop locked: waits until `done()` or the deadline set at
  // Connect; false at the deadline.
  template <class Done>
  bool WaitLocked(Done done) {
    while (!done()) {
      if (pw_thread_loop_timed_wait_full(loop_, &deadline_) == -ETIMEDOUT) return done();
    }
    return true;
  }

  // With the loop locked: a round trip to the server; true once every
  // event it sent before it has arrived.
  bool SyncLocked() {
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    synced_ = false;
    return WaitLocked([&] { return synced_ || broken_; }) && !broken_;
  }

  // Called on the loop thread when the server reports a fatal error or
  // the connection breaks; set before Connect.
  void (*onBroken)(void*) = nullptr;
  void* onBrokenData = nullptr;

 private:
  static void OnDone(void* self, std::uint32_t id, int seq) {
    auto* c = static_cast<PipeWireConnection*>(self);
    if (id == PW_ID_CORE && seq == c->syncSeq_) c->synced_ = true;
    c->Signal();
  }
  static void OnError(void* self, std::uint32_t id, int, int res, const char*) {
    auto* c = static_cast<PipeWireConnection*>(self);
    // Errors on the core itself (a broken connection is -EPIPE) end it;
    // errors on other objects are reported to their own listeners.
    if (id == PW_ID_CORE || res == -EPIPE) {
      c->broken_ = true;
      if (c->onBroken != nullptr) c->onBroken(c->onBrokenData);
    }
    c->Signal();
  }

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  timespec deadline_{};
  // Guarded by the loop lock.
  int syncSeq_ = 0;
  bool synced_ = false;
  bool broken_ = false;
};

class PipeWireWaveOutDevice final : public QueuedDevice {
 public:
  PipeWireWaveOutDevice(AutoResetEvent& event, const WaveFormat& format, std::string output)
      : QueuedDevice(event, format.blockAlign), format_(format), output_(std::move(output)) {}
  ~PipeWireWaveOutDevice() override { Close(); }

  std::optional<WaveResult> Open() {
    connection_.emplace();
    connection_->onBroken = [](void* self) { static_cast<PipeWireWaveOutDevice*>(self)->Fail(); };
    connection_->onBrokenData = this;
    SampleEncoding encoding;
    if (!EncodingOf(format_, encoding)) return WaveResult::BadFormat;
    if (connection_->Connect() != PipeWireConnection::Outcome::Ready) return std::nullopt;

    char rate[32], latency[32];
    std::snprintf(rate, sizeof rate, "1/%u", format_.samplesPerSec);
    std::snprintf(latency, sizeof latency, "%u/%u", FramesAtRate(kNodeLatencyFrames, format_.samplesPerSec),
                  format_.samplesPerSec);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Test",
        PW_KEY_MEDIA_NAME, kStreamName, PW_KEY_NODE_NAME, "signal-generator",
        PW_KEY_NODE_DESCRIPTION, kApplicationName, PW_KEY_NODE_RATE, rate, PW_KEY_NODE_LATENCY,
        latency, nullptr);
    if (!output_.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, output_.c_str());

    std::uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    spa_audio_info_raw info{};
    info.format = SpaAudioFormat(encoding);
    info.rate = format_.samplesPerSec;
    info.channels = format_.channels;
    if (format_.channels == 2) {
      info.position[0] = SPA_AUDIO_CHANNEL_FL;
      info.position[1] = SPA_AUDIO_CHANNEL_FR;
    } else if (format_.channels == 1) {
      info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
      info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};

    connection_->Lock();
    stream_ = pw_stream_new(connection_->Core(), kStreamName, props);
    if (stream_ == nullptr) {
      connection_->Unlock();
      return WaveResult::NoDevice;
    }
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = &PipeWireWaveOutDevice::OnStateChanged;
      e.process = &PipeWireWaveOutDevice::OnProcess;
      return e;
    }();
    pw_stream_add_listener(stream_, &streamListener_, &events, this);
    // Without a target the session manager links the stream to the default
    // sink and moves it when the default changes; a chosen sink is kept.
    auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (!output_.empty()) flags = static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_DONT_RECONNECT);
    int result = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
    bool ready = false;
    if (result >= 0) {
      connection_->WaitLocked([&] {
        const pw_stream_state state = pw_stream_get_state(stream_, nullptr);
        ready = state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING;
        return ready || state == PW_STREAM_STATE_ERROR || connection_->Broken();
      });
    }
    connection_->Unlock();
    return ready && !Failed() ? WaveResult::Ok : WaveResult::NoDevice;
  }

  const char* StackName() const override { return "PipeWire"; }
  std::uint32_t PlayedRate() const override { return graphRate_.load(std::memory_order_relaxed); }

  WaveResult Reset() override {
    if (!connection_) return WaveResult::NotOpen;
    connection_->Lock();
    // Drops what the stream has queued in the graph, so the sound ends at once.
    if (stream_ != nullptr) pw_stream_flush(stream_, false);
    MarkAllDone();
    connection_->Unlock();
    return WaveResult::Ok;
  }

  // No more audio comes: the graph has mixed the last of it once it has
  // asked twice in a row and found the queue empty (OnProcess).
  void StartDrain() override {
    if (!connection_) return;
    connection_->Lock();
    draining_ = true;
    connection_->Unlock();
  }
  bool Drained() override { return drained_.load(std::memory_order_acquire); }

  WaveResult Close() override {
    if (!connection_) return WaveResult::NotOpen;
    if (stream_ != nullptr) {
      connection_->Lock();
      spa_hook_remove(&streamListener_);
      pw_stream_destroy(stream_);
      stream_ = nullptr;
      connection_->Unlock();
    }
    connection_.reset();
    return WaveResult::Ok;
  }

 protected:
  // The graph pulls: nothing to hand on.
  void Queued() override {}

 private:
  static void OnStateChanged(void* self, pw_stream_state, pw_stream_state state, const char*) {
    auto* device = static_cast<PipeWireWaveOutDevice*>(self);
    if (state == PW_STREAM_STATE_ERROR) device->Fail();
    if (state == PW_STREAM_STATE_UNCONNECTED && device->connected_) device->Fail();
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) device->connected_ = true;
    device->connection_->Signal();
  }

  // On the loop thread, once per graph period: the period's frames from
  // the queue, silence where it has run dry.
  static void OnProcess(void* self) {
    auto* device = static_cast<PipeWireWaveOutDevice*>(self);
    // This runs on the thread loop's thread, which copies to the graph: it
    // runs real-time where that is granted, as the worker does. Asked here,
    // so that it is surely that thread.
    if (!device->raised_) {
      device->raised_ = true;
      RaiseToRealtime(kSoundThreadPriority, "siggen-pipewire");
      device->connection_->NameDataThread();
    }
    pw_buffer* buffer = pw_stream_dequeue_buffer(device->stream_);
    if (buffer == nullptr) return;
    spa_data& data = buffer->buffer->datas[0];
    if (data.data == nullptr) {
      pw_stream_queue_buffer(device->stream_, buffer);
      return;
    }
    const std::uint32_t stride = device->BlockAlign();
    std::uint64_t frames = data.maxsize / stride;
    if (buffer->requested != 0) frames = std::min<std::uint64_t>(frames, buffer->requested);
    const std::size_t bytes = static_cast<std::size_t>(frames) * stride;
    const Clock::time_point cycle = device->CycleStart();
    device->NoteMissedCycles(cycle, frames);
    auto* out = static_cast<std::byte*>(data.data);
    const std::size_t taken = device->Take(out, bytes);
    std::memset(out + taken, 0, bytes - taken);
    // The graph plays silence where the queue ran dry: a dropout.
    device->Fed(frames, taken / stride, cycle);
    if (device->draining_) {
      device->emptyCyclesDraining_ = taken == 0 ? device->emptyCyclesDraining_ + 1 : 0;
      if (device->emptyCyclesDraining_ >= 2 && !device->drained_.load(std::memory_order_relaxed)) {
        device->drained_.store(true, std::memory_order_release);
        device->Event().Set();
      }
    }
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<std::int32_t>(stride);
    data.chunk->size = static_cast<std::uint32_t>(bytes);
    pw_stream_queue_buffer(device->stream_, buffer);
  }

  // Loop thread: when the graph's present cycle began, by the driver's
  // clock (the monotonic clock, as steady_clock is here), or by ours where
  // the stream does not say. The same timing gives the graph's rate (its
  // ticks are frames of the driver's clock, 1/rate), kept for PlayedRate;
  // a graph that runs at another rate than the stream's resamples it.
  Clock::time_point CycleStart() {
    pw_time time{};
    if (pw_stream_get_time_n(stream_, &time, sizeof time) != 0) return Clock::now();
    if (time.rate.num == 1 && time.rate.denom != 0) graphRate_.store(time.rate.denom, std::memory_order_relaxed);
    return time.now > 0 ? Clock::time_point(std::chrono::nanoseconds(time.now)) : Clock::now();
  }

  // Loop thread: the graph ran cycles without this stream (its thread was
  // held up, or the whole program was) when the present cycle began later
  // than the last one's frames last: what the sink played meanwhile was
  // not the signal, and counts with the silence that Fed sees.
  void NoteMissedCycles(Clock::time_point cycle, std::uint64_t frames) {
    if (lastFrames_ > 0) {
      const auto lasted = std::chrono::nanoseconds(std::int64_t(lastFrames_) * 1000000000 / format_.samplesPerSec);
      const auto late = cycle - lastCycle_ - lasted;
      if (late > lasted / 2) {
        const auto missed = static_cast<std::uint64_t>(std::chrono::duration<double>(late).count() *
                                                       format_.samplesPerSec);
        Fed(missed, 0, lastCycle_ + lasted);
      }
    }
    lastCycle_ = cycle;
    lastFrames_ = frames;
  }

  const WaveFormat format_;
  const std::string output_;
  std::optional<PipeWireConnection> connection_;
  pw_stream* stream_ = nullptr;
  spa_hook streamListener_{};
  bool connected_ = false;  // loop thread only
  bool raised_ = false;     // loop thread only
  // With the loop locked: the writer asked for a drain; cycles since that
  // found nothing to play; and the answer, read by the writer.
  bool draining_ = false;
  int emptyCyclesDraining_ = 0;
  std::atomic<bool> drained_{false};
  // Loop thread only: the last cycle's start and frames.
  Clock::time_point lastCycle_{};
  std::uint64_t lastFrames_ = 0;
  // Written by the loop thread each cycle, read by anyone: the graph's
  // rate, 0 until the first cycle.
  std::atomic<std::uint32_t> graphRate_{0};
};

class PipeWireBackendImpl final : public Backend {
 public:
  const char* Name() const override { return "PipeWire"; }

  // Lists the server's objects once and looks for the audio sink; no
  // stream is opened.
  std::optional<WaveResult> Probe(const WaveFormat& format, const std::string& output) override {
    if (!IsPlayablePcm(format)) return WaveResult::BadFormat;
    const std::optional<std::vector<OutputDevice>> sinks = List();
    if (!sinks) return std::nullopt;
    for (const OutputDevice& sink : *sinks)
      if (output.empty() || sink.name == output) return WaveResult::Ok;
    return WaveResult::NoDevice;
  }

  std::optional<WaveResult> Open(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                 AutoResetEvent& event, const std::string& output) override {
    return OpenDevice<PipeWireWaveOutDevice>(device, format, event, output);
  }

  // The audio sinks, from one listing of the server's objects. A server
  // that does not answer in time lists none.
  std::optional<std::vector<OutputDevice>> List() override {
    PipeWireConnection connection;
    if (connection.Connect() != PipeWireConnection::Outcome::Ready) return std::nullopt;
    std::vector<OutputDevice> sinks;
    connection.Lock();
    pw_registry* registry = pw_core_get_registry(connection.Core(), PW_VERSION_REGISTRY, 0);
    spa_hook listener{};
    static const pw_registry_events events = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global = [](void* list, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                    const spa_dict* props) {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || props == nullptr) return;
        const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (mediaClass == nullptr || std::strcmp(mediaClass, "Audio/Sink") != 0 || name == nullptr) return;
        // As the desktop's own tools show a node: its description, else its
        // nick, else its name (a pipe sink has no description).
        const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
        if (description == nullptr || *description == '\0') description = spa_dict_lookup(props, PW_KEY_NODE_NICK);
        if (description == nullptr || *description == '\0') description = name;
        static_cast<std::vector<OutputDevice>*>(list)->push_back({name, description});
      };
      return e;
    }();
    bool answered = false;
    if (registry != nullptr) {
      pw_registry_add_listener(registry, &listener, &events, &sinks);
      answered = connection.SyncLocked();
      spa_hook_remove(&listener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    }
    connection.Unlock();
    if (!answered) sinks.clear();
    return sinks;
  }
};

}  // namespace

Backend& PipeWireBackend() {
  static PipeWireBackendImpl backend;
  return backend;
}

}  // namespace platform::audio
