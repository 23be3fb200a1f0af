// Output through PipeWire's own API: a pw_stream on a thread loop that
// asks the graph for its own rate and sample format (so a graph allowed to
// run at the stream's rate passes the samples untouched) and follows the
// default sink. Every wait for the server is a timed wait on the thread
// loop (kServerReplyTimeout).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Realtime.h"
#include "platform/audio/Backend.h"
#include "platform/audio/GraphTimeline.h"
#include "platform/audio/QueuedDevice.h"
#include "platform/audio/pipewire/PipeWireDevices.h"
#include "platform/audio/pipewire/PipeWireHeaders.h"
#include "platform/audio/pipewire/PipeWireLoop.h"
#include "platform/audio/pipewire/PipeWireMixWatch.h"
#include "platform/audio/pipewire/PipeWireStreamSetup.h"

namespace platform::audio {

namespace {

using Clock = std::chrono::steady_clock;

class PipeWireWaveOutDevice final : public QueuedDevice {
 public:
  PipeWireWaveOutDevice(AutoResetEvent& event, const WaveFormat& format, std::string output,
                        std::shared_ptr<PipeWireLoop> loop, const timespec& deadline)
      : QueuedDevice(event, format.blockAlign),
        format_(format),
        output_(std::move(output)),
        deadline_(deadline),
        loop_(std::move(loop)),
        timeline_(format.samplesPerSec) {}
  ~PipeWireWaveOutDevice() override { Close(); }

  // On the stack's connection: Ok, or NoDevice (the server refused or did
  // not answer by the deadline).
  std::optional<WaveResult> Open() {
    SampleEncoding encoding;
    if (!EncodingOf(format_, encoding)) return WaveResult::BadFormat;
    broken_.onBroken = [](void* self) {
      static_cast<PipeWireWaveOutDevice*>(self)->FailOnDataThread("the server closed the connection");
    };
    broken_.data = this;

    pw_properties* props = StreamProperties("Playback", kStreamName, "signal-generator", format_);
    if (!output_.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, output_.c_str());

    std::uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    const spa_pod* params[1] = {StreamFormatParam(builder, encoding, format_)};

    loop_->Lock();
    loop_->WatchLocked(broken_);
    // No stream yet, so nothing of this device runs on the data thread.
    if (loop_->Broken()) Fail("the server closed the connection");
    stream_ = pw_stream_new(loop_->Core(), kStreamName, props);
    if (stream_ == nullptr) {
      loop_->Unlock();
      return WaveResult::NoDevice;
    }
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = &PipeWireWaveOutDevice::OnStateChanged;
      e.process = &PipeWireWaveOutDevice::OnProcess;
      e.command = &PipeWireWaveOutDevice::OnCommand;
      return e;
    }();
    pw_stream_add_listener(stream_, &streamListener_, &events, this);
    // Without a target the session manager links the stream to the default
    // sink and moves it when the default changes; a chosen sink is kept.
    // The stream is fed on the data thread, in the cycle that plays it:
    // fed from the loop thread instead, what it gives a cycle is played
    // the cycle after, a period later (the first sound too), and two
    // threads must wake each period instead of one.
    auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                              PW_STREAM_FLAG_RT_PROCESS);
    if (!output_.empty()) flags = static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_DONT_RECONNECT);
    int result = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
    bool ready = false;
    if (result >= 0) {
      loop_->WaitLocked([&] {
        const pw_stream_state state = pw_stream_get_state(stream_, nullptr);
        ready = state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING;
        return ready || state == PW_STREAM_STATE_ERROR || loop_->Broken();
      }, deadline_);
    }
    if (ready) mix_.StartLocked(loop_->Core(), pw_stream_get_node_id(stream_));
    loop_->Unlock();
    return ready && !Failed() ? WaveResult::Ok : WaveResult::NoDevice;
  }

  const char* StackName() const override { return "PipeWire"; }
  std::uint32_t PlayedRate() const override { return graphRate_.load(std::memory_order_relaxed); }
  // PipeWire's graph mixes in 32-bit floats, whatever the stream's and the
  // sink's formats: said once the stream runs in it.
  const char* NarrowedTo() const override {
    SampleEncoding given;
    if (PlayedRate() == 0 || !EncodingOf(format_, given) || Holds(SampleEncoding::F32, given)) return nullptr;
    return EncodingName(SampleEncoding::F32);
  }
  bool Shared() const override { return mix_.Shared(); }

  WaveResult Reset() override {
    if (!loop_) return WaveResult::NotOpen;
    loop_->Lock();
    // What the data thread owns is reset on it, between two cycles: first
    // the queue, so that no cycle takes more of it, then (once the stream
    // has dropped what it holds in the graph, so the sound ends at once)
    // the counts.
    loop_->RunOnDataThread([](void* self) { static_cast<PipeWireWaveOutDevice*>(self)->MarkAllDone(); }, this);
    if (stream_ != nullptr) pw_stream_flush(stream_, false);
    loop_->RunOnDataThread(
        [](void* self) {
          auto* device = static_cast<PipeWireWaveOutDevice*>(self);
          if (device->stream_ != nullptr) {
            // The stream's timing still reads as the last cycle before the
            // flush left it (or as one since, which the timeline then skips).
            pw_time time{};
            device->timeline_.Flushed(pw_stream_get_time_n(device->stream_, &time, sizeof time) == 0 ? time.now : 0);
          }
          device->pausedSinceCycle_.store(false, std::memory_order_relaxed);
          device->queuedFrames_ = 0;
        },
        this);
    loop_->Unlock();
    return WaveResult::Ok;
  }

  // No more audio comes: the graph has mixed the last of it once it has
  // asked twice in a row and found the queue empty (OnProcess).
  void StartDrain() override {
    if (!loop_) return;
    draining_.store(true, std::memory_order_release);
  }
  bool Drained() override { return drained_.load(std::memory_order_acquire); }

  WaveResult Close() override {
    if (!loop_) return WaveResult::NotOpen;
    loop_->Lock();
    loop_->UnwatchLocked(broken_);
    if (stream_ != nullptr) {
      mix_.StopLocked();
      // Out of the graph first: the data thread calls OnProcess through
      // the listener until the stream's node has left its loop, and taking
      // the listener away under it could hand OnProcess no device.
      // Disconnecting says "unconnected", which is no failure here.
      closing_ = true;
      pw_stream_disconnect(stream_);
      spa_hook_remove(&streamListener_);
      pw_stream_destroy(stream_);
      stream_ = nullptr;
    }
    loop_->Unlock();
    loop_.reset();
    return WaveResult::Ok;
  }

 protected:
  // The graph pulls: nothing to hand on.
  void Queued() override {}

 private:
  // A failure seen on the loop thread: what it returns to the writer is
  // the data thread's, so it is done there, between two cycles.
  void FailOnDataThread(const char* reason) {
    const char* none = nullptr;
    failure_.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
    loop_->RunOnDataThread(
        [](void* self) {
          auto* device = static_cast<PipeWireWaveOutDevice*>(self);
          device->Fail(device->failure_.load(std::memory_order_acquire));
        },
        this);
  }

  static void OnStateChanged(void* self, pw_stream_state, pw_stream_state state, const char*) {
    auto* device = static_cast<PipeWireWaveOutDevice*>(self);
    if (device->closing_) return;
    if (state == PW_STREAM_STATE_ERROR) device->FailOnDataThread("the stream failed");
    if (state == PW_STREAM_STATE_UNCONNECTED && device->connected_)
      device->FailOnDataThread("the stream was disconnected");
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) device->connected_ = true;
    // Paused: the first reading after the stream starts again is not used
    // (where libpipewire makes one of its own, it counts all that is
    // queued as played; elsewhere one reading fewer loses nothing).
    if (state == PW_STREAM_STATE_PAUSED) device->pausedSinceCycle_.store(true, std::memory_order_release);
    device->loop_->Signal();
  }

  // On the loop thread: the graph pauses, suspends or flushes the stream.
  // libpipewire changes no state when a flush has left it paused already,
  // so the command itself says a start (and its reading) will follow.
  static void OnCommand(void* self, const spa_command* command) {
    const std::uint32_t id = SPA_NODE_COMMAND_ID(command);
    if (id == SPA_NODE_COMMAND_Pause || id == SPA_NODE_COMMAND_Suspend || id == SPA_NODE_COMMAND_Flush)
      static_cast<PipeWireWaveOutDevice*>(self)->pausedSinceCycle_.store(true, std::memory_order_release);
  }

  // On the data thread, once per graph period: the period's frames from
  // the queue, silence where it has run dry.
  static void OnProcess(void* self) {
    auto* device = static_cast<PipeWireWaveOutDevice*>(self);
    // The graph's cycles wait for this thread: it runs real-time where
    // that is granted, as the worker does. Asked here, so that it is
    // surely that thread.
    if (!device->raised_) {
      device->raised_ = true;
      RaiseToRealtime(kSoundThreadPriority, device->loop_->DataThreadName());
    }
    if (device->pausedSinceCycle_.exchange(false, std::memory_order_acquire)) device->timeline_.Paused();
    pw_buffer* buffer = pw_stream_dequeue_buffer(device->stream_);
    if (buffer == nullptr) return;
    spa_data& data = buffer->buffer->datas[0];
    if (data.data == nullptr) {
      buffer->size = 0;
      pw_stream_queue_buffer(device->stream_, buffer);
      return;
    }
    const std::uint32_t stride = device->BlockAlign();
    std::uint64_t frames = data.maxsize / stride;
    if (buffer->requested != 0) frames = std::min<std::uint64_t>(frames, buffer->requested);
    const std::size_t bytes = static_cast<std::size_t>(frames) * stride;
    pw_time time{};
    const bool timed = pw_stream_get_time_n(device->stream_, &time, sizeof time) == 0;
    const Clock::time_point cycle = device->CycleStart(timed ? &time : nullptr);
    if (timed) device->NoteUnheard(time, frames);
    // The stream's first cycle is silence: once, on a graph whose sink is
    // another process's stream, what ours gave in its first cycle was lost
    // where no count shows it, and the start sounded a period late and
    // wrong. Silence first costs that period (as a stream fed from the
    // loop thread always has) and keeps the start whole.
    const bool firstCycle = !device->begun_;
    device->begun_ = true;
    auto* out = static_cast<std::byte*>(data.data);
    const std::size_t taken = firstCycle ? 0 : device->Take(out, bytes);
    std::memset(out + taken, 0, bytes - taken);
    // The graph plays silence where the queue ran dry: a dropout.
    device->Fed(frames, taken / stride, cycle);
    if (device->draining_.load(std::memory_order_acquire)) {
      device->emptyCyclesDraining_ = taken == 0 ? device->emptyCyclesDraining_ + 1 : 0;
      if (device->emptyCyclesDraining_ >= 2 && !device->drained_.load(std::memory_order_relaxed)) {
        device->drained_.store(true, std::memory_order_release);
        device->Event().Set();
      }
    }
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<std::int32_t>(stride);
    data.chunk->size = static_cast<std::uint32_t>(bytes);
    // The stream sums the sizes of what is queued in it, in our unit
    // (frames): pw_time.queued, for the timeline.
    buffer->size = frames;
    device->queuedFrames_ += frames;
    pw_stream_queue_buffer(device->stream_, buffer);
  }

  // Data thread: when the graph's present cycle began, by the driver's
  // clock (the monotonic clock, as steady_clock is here), or by ours where
  // the stream does not say. The same report gives the graph's rate (its
  // ticks are frames of the driver's clock, 1/rate), kept for PlayedRate;
  // a graph that runs at another rate than the stream's resamples it.
  Clock::time_point CycleStart(const pw_time* time) {
    if (time == nullptr) return Clock::now();
    if (time->rate.num == 1 && time->rate.denom != 0)
      graphRate_.store(time->rate.denom, std::memory_order_relaxed);
    return time->now > 0 ? Clock::time_point(std::chrono::nanoseconds(time->now)) : Clock::now();
  }

  // Data thread: what the sink did not play of the stream since the last
  // cycle (GraphTimeline), once the next reading has confirmed it; it
  // counts with the silence that Fed sees.
  void NoteUnheard(const pw_time& time, std::uint64_t frames) {
    GraphReading reading;
    reading.now = time.now;
    reading.ticks = time.ticks;
    reading.rate = time.rate.num == 1 ? time.rate.denom : 0;
    reading.queued = time.queued;
    // Fed in the cycle itself, the buffer being filled is taken by this
    // very cycle: it counts as given already, or every new period would
    // look like a loss (or a gain) of the difference.
    reading.given = queuedFrames_ + frames;
    reading.frames = frames;
    GraphLoss loss;
    if (timeline_.Note(reading, loss))
      Fed(loss.frames, 0, Clock::time_point(std::chrono::nanoseconds(loss.at)));
  }

  const WaveFormat format_;
  const std::string output_;
  // The bound of Open's waits, from the start of the stack's call.
  const timespec deadline_;
  // The stack's connection, held while the device is open.
  std::shared_ptr<PipeWireLoop> loop_;
  PipeWireLoop::BrokenWatch broken_;
  pw_stream* stream_ = nullptr;
  PipeWireMixWatch mix_;  // with the loop locked but Shared()
  spa_hook streamListener_{};
  bool connected_ = false;  // loop thread only
  bool closing_ = false;    // with the loop locked
  // The first failure the loop thread saw, for the data thread to fail
  // the device with (a string literal).
  std::atomic<const char*> failure_{nullptr};
  bool raised_ = false;     // data thread only
  bool begun_ = false;      // data thread only: a cycle has run
  // The writer asked for a drain; cycles since that found nothing to play
  // (data thread); and the answer, read by the writer.
  std::atomic<bool> draining_{false};
  int emptyCyclesDraining_ = 0;
  std::atomic<bool> drained_{false};
  // The graph paused, suspended or flushed the stream (told on the loop
  // thread), for the timeline to hear at the next cycle.
  std::atomic<bool> pausedSinceCycle_{false};
  // Data thread (or run on it): frames queued to the stream since it
  // opened or was flushed, and the accounting of what the sink did not
  // play.
  std::uint64_t queuedFrames_ = 0;
  GraphTimeline timeline_;
  // Written by the data thread each cycle, read by anyone: the graph's
  // rate, 0 until the first cycle.
  std::atomic<std::uint32_t> graphRate_{0};
};

}  // namespace

std::optional<WaveResult> OpenPipeWirePlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                               AutoResetEvent& event, const std::string& output,
                                               std::shared_ptr<PipeWireLoop> loop, const timespec& deadline) {
  return OpenDevice<PipeWireWaveOutDevice>(device, format, event, output, std::move(loop), deadline);
}

}  // namespace platform::audio
