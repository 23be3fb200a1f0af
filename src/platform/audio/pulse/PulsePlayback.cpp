// Output through a PulseAudio server (or PipeWire's pulse server), on the
// asynchronous API with a threaded main loop. Every wait for the server is
// bounded (kServerReplyTimeout); nothing else here waits for it at all.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Realtime.h"
#include "platform/audio/Backend.h"
#include "platform/audio/QueuedDevice.h"
#include "platform/audio/UnderflowDating.h"
#include "platform/audio/pulse/PulseDevices.h"
#include "platform/audio/pulse/PulseLibrary.h"
#include "platform/audio/pulse/PulseLoop.h"
#include "platform/audio/pulse/PulseSampleSpec.h"

namespace platform::audio {

namespace {

// Why the server ended a stream, by its error code; literals, for the
// loop's thread names it as the stream fails (pa_strerror's words may be
// looked up in a translation the first time).
const char* StreamFailure(int error) {
  switch (error) {
    case PA_ERR_CONNECTIONTERMINATED: return "connection terminated";
    case PA_ERR_KILLED: return "the server ended the stream";
    case PA_ERR_NOENTITY: return "the sink went away";
    case PA_ERR_TIMEOUT: return "the server did not answer in time";
    case PA_ERR_PROTOCOL: return "the server broke the protocol";
  }
  return "the stream failed";
}

using Clock = std::chrono::steady_clock;

class PulseWaveOutDevice final : public QueuedDevice {
 public:
  PulseWaveOutDevice(AutoResetEvent& event, const WaveFormat& format, std::string output,
                     std::shared_ptr<PulseLoop> connection, PulseLoop::Deadline deadline)
      : QueuedDevice(event, format.blockAlign),
        format_(format),
        output_(std::move(output)),
        deadline_(deadline),
        connection_(std::move(connection)),
        dating_(format.avgBytesPerSec, format.samplesPerSec) {}
  ~PulseWaveOutDevice() override { Close(); }

  // On the stack's connection: Ok, or NoDevice (the server refused or did
  // not answer by the deadline). A connection that fails later fails the
  // stream with it (OnState: "connection terminated").
  std::optional<WaveResult> Open() {
    const pa_sample_spec spec = PulseSampleSpec(format_);
    if (pa_sample_spec_valid(&spec) == 0) return WaveResult::BadFormat;
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kStreamName);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "test");
    connection_->Lock();
    // libpulse's loop thread copies to the server: it runs real-time where
    // that is granted, as the worker does.
    pa_threaded_mainloop_once_unlocked(
        connection_->Loop(), [](pa_threaded_mainloop*, void*) { RaiseToRealtime(kSoundThreadPriority, "siggen-pulse"); },
        nullptr);
    stream_ = pa_stream_new_with_proplist(connection_->Context(), kStreamName, &spec, &map, props);
    pa_proplist_free(props);
    if (stream_ == nullptr) {
      connection_->Unlock();
      return WaveResult::BadFormat;
    }
    pa_stream_set_state_callback(stream_, &PulseWaveOutDevice::OnState, this);
    pa_stream_set_write_callback(stream_, &PulseWaveOutDevice::OnWritable, this);
    pa_stream_set_underflow_callback(stream_, &PulseWaveOutDevice::OnUnderflow, this);
    pa_stream_set_started_callback(stream_, &PulseWaveOutDevice::OnStarted, this);
    pa_stream_set_moved_callback(stream_, &PulseWaveOutDevice::OnMoved, this);
    // The server holds all the worker has synthesised (its two blocks, and
    // the one it refills early, below), so a stall of this whole program
    // is covered by what the server already has. It asks for more every
    // 1024 frames played (at 44100 Hz; as long at other rates), starts
    // (and restarts after an underrun) with the first of them, and a flush
    // on Stop drops what it holds at once. The attributes are in bytes.
    const std::uint32_t frameBytes = format_.blockAlign;
    const std::uint32_t rate = format_.samplesPerSec;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kServerBufferBlocks * FramesAtRate(kBlockFrames, rate) * frameBytes;
    attr.prebuf = FramesAtRate(kRequestFrames, rate) * frameBytes;
    attr.minreq = attr.prebuf;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    serverBuffer_ = attr.tlength;
    // A buffer goes back to the worker while the server still has this
    // much of it to play: with the other block behind it, the server then
    // holds about 320 ms, which a stall of the program up to 300 ms cannot
    // use up; a change is heard within three blocks.
    ReleaseAhead(std::uint64_t{FramesAtRate(kReleaseAheadFrames, rate)} * frameBytes);
    const int connected =
        pa_stream_connect_playback(stream_, output_.empty() ? nullptr : output_.c_str(), &attr, kStreamFlags,
                                   nullptr, nullptr);
    connection_->Unlock();
    if (connected < 0) return WaveResult::NoDevice;
    pa_stream_state_t state = PA_STREAM_CREATING;
    const bool settled = connection_->WaitUntil(
        [&] {
          state = pa_stream_get_state(stream_);
          return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        deadline_);
    if (!settled || state != PA_STREAM_READY) {
      // A server that cannot play the format says so: the stream fails as
      // not supported (or invalid), not for want of a sink.
      connection_->Lock();
      const int error = state == PA_STREAM_FAILED ? pa_context_errno(connection_->Context()) : PA_OK;
      connection_->Unlock();
      return error == PA_ERR_NOTSUPPORTED || error == PA_ERR_INVALID ? WaveResult::BadFormat : WaveResult::NoDevice;
    }
    connection_->Lock();
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) serverBuffer_ = granted->tlength;
    AskSinkRate();
    WatchOtherStreams();
    connection_->Unlock();
    return WaveResult::Ok;
  }

  const char* StackName() const override { return "PulseAudio"; }
  std::uint32_t PlayedRate() const override { return sinkRate_.load(std::memory_order_relaxed); }
  const char* NarrowedTo() const override { return sinkNarrowing_.load(std::memory_order_relaxed); }
  bool Shared() const override { return shared_.load(std::memory_order_relaxed); }

  WaveResult Reset() override {
    if (!connection_) return WaveResult::NotOpen;
    connection_->Lock();
    // Drops what the server holds, so the sound ends at once; the reply is
    // not waited for.
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }
    MarkAllDone();
    // The flush empties the stream: the server's underflow that follows is
    // no dropout.
    stopped_ = true;
    connection_->Unlock();
    return WaveResult::Ok;
  }

  // No more audio comes: the stream starts now if its prebuffer never
  // filled, and once all queued audio is in the server, the server plays
  // it out; its reply says when all is heard (MaybeDrain).
  void StartDrain() override {
    if (!connection_) return;
    connection_->Lock();
    draining_ = true;
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      Fill();
      if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }
    MaybeDrain();
    connection_->Unlock();
  }
  bool Drained() override { return drained_.load(std::memory_order_acquire); }

  WaveResult Close() override {
    if (!connection_) return WaveResult::NotOpen;
    if (stream_ != nullptr) {
      connection_->Lock();
      // A drain still under way must not call back into a closed device.
      if (drain_ != nullptr) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
      }
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
      pa_stream_set_started_callback(stream_, nullptr, nullptr);
      pa_stream_set_moved_callback(stream_, nullptr, nullptr);
      ForgetSinkQuery();
      ForgetOtherStreams();
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
      connection_->Unlock();
    }
    connection_.reset();
    return WaveResult::Ok;
  }

 protected:
  void Queued() override {
    connection_->Lock();
    Fill();
    connection_->Unlock();
  }

 private:
  // With the loop locked: hands the server as much queued audio as it asks
  // for. When the queue runs dry the server is left to underrun; the next
  // write fills it again.
  void Fill() {
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    writable -= writable % BlockAlign();
    while (writable > 0 && HasQueued()) {
      void* data = nullptr;
      std::size_t length = writable;
      if (pa_stream_begin_write(stream_, &data, &length) < 0 || data == nullptr) return;
      length = std::min(length, writable);
      length -= length % BlockAlign();
      const std::size_t taken = Take(static_cast<std::byte*>(data), length);
      if (taken == 0) {
        pa_stream_cancel_write(stream_);
        return;
      }
      if (pa_stream_write(stream_, data, taken, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      writable -= taken;
    }
    MaybeDrain();
  }

  // With the loop locked: once draining and all queued audio is in the
  // server, asks it to play out and answer (once). A stream that can no
  // longer play has failed.
  void MaybeDrain() {
    if (!draining_ || drain_ != nullptr || drained_.load(std::memory_order_relaxed) || HasQueued()) return;
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY)
      drain_ = pa_stream_drain(stream_, &PulseWaveOutDevice::OnDrained, this);
    // A stream that can no longer play will not play out what it holds.
    if (drain_ == nullptr) Fail("the stream could not play out what it held");
  }

  // The server asks for what its sink has taken since: the stream holds the
  // rest of its buffer, and the sink what its latency says, so everything
  // written before both has played. A sink's latency counts for a block at
  // most: with the worker's two blocks out, a sink that holds more (a pipe
  // or a Bluetooth sink, often a third of a second) would otherwise never
  // let one go back, and the stream would run dry with room to spare.
  void NotePlayed() {
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    const std::uint64_t inStream = writable >= serverBuffer_ ? 0 : serverBuffer_ - writable;
    const std::uint64_t blockBytes = std::uint64_t{FramesAtRate(kBlockFrames, format_.samplesPerSec)} * BlockAlign();
    const std::uint64_t inSink = std::min<std::uint64_t>(
        blockBytes, static_cast<std::uint64_t>(std::chrono::duration<double>(dating_.SinkLatency()).count() *
                                   format_.avgBytesPerSec));
    const std::uint64_t held = inStream + inSink - inSink % BlockAlign();
    const std::uint64_t written = BytesTaken();
    Played(written > held ? written - held : 0);
  }

  static void OnWritable(pa_stream*, std::size_t, void* self) {
    auto* device = static_cast<PulseWaveOutDevice*>(self);
    device->NoteTiming();
    device->NotePlayed();
    device->Fill();
  }

  // The server ran out of audio. With a prebuffer it holds its place and
  // starts again from there once audio comes (nothing written late is
  // skipped); the stretch lost is measured when it does.
  static void OnUnderflow(pa_stream* stream, void* self) {
    auto* device = static_cast<PulseWaveOutDevice*>(self);
    device->dating_.NoteUnderflow(pa_stream_get_underflow_index(stream), Clock::now());
    device->NotePlayed();
  }

  // Loop thread: hands the server's newest timing to the dating of
  // underflows (libpulse refreshes it about once a second).
  void NoteTiming() {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr) return;
    dating_.NoteTiming(timing->read_index,
                       Clock::now() - std::chrono::microseconds(pa_timeval_age(&timing->timestamp)),
                       std::chrono::microseconds(timing->sink_usec));
  }

  // Playback started, first or again after an underflow: the stretch the
  // listener heard nothing is a dropout (UnderflowDating).
  static void OnStarted(pa_stream*, void* self) {
    auto* device = static_cast<PulseWaveOutDevice*>(self);
    if (device->stopped_) return;
    device->NoteTiming();
    if (const std::optional<DeviceDropout> lost = device->dating_.NoteStarted(Clock::now()))
      device->PublishDropout(*lost);
  }

  // With the loop locked: asks the server for the sink the stream plays on,
  // whose rate is the one the listener hears (the server resamples to it).
  // Nothing waits for the answer: it is kept when it comes, and Close
  // cancels a question still open, so it costs the caller no time at all
  // and a server that never answers leaves the rate unknown (0).
  void AskSinkRate() {
    ForgetSinkQuery();
    const std::uint32_t sink = pa_stream_get_device_index(stream_);
    if (sink == PA_INVALID_INDEX) return;
    sinkQuery_ = pa_context_get_sink_info_by_index(connection_->Context(), sink, &OnSinkInfo, this);
  }
  void ForgetSinkQuery() {
    if (sinkQuery_ == nullptr) return;
    pa_operation_cancel(sinkQuery_);
    pa_operation_unref(sinkQuery_);
    sinkQuery_ = nullptr;
  }
  static void OnSinkInfo(pa_context*, const pa_sink_info* info, int, void* self) {
    auto* device = static_cast<PulseWaveOutDevice*>(self);
    if (info == nullptr) return;
    SampleEncoding given;
    if (EncodingOf(device->format_, given))
      device->sinkNarrowing_.store(NarrowingOf(info->sample_spec.format, given), std::memory_order_relaxed);
    device->sinkRate_.store(info->sample_spec.rate, std::memory_order_relaxed);
  }

  // With the loop locked: from now on, each time a playback stream comes,
  // goes or changes on the server, the streams are listed again to see
  // whether another plays into this one's sink. As with the sink's rate,
  // nothing waits for an answer.
  void WatchOtherStreams() {
    otherStreams_.changed = [](void* self) { static_cast<PulseWaveOutDevice*>(self)->AskOtherStreams(); };
    otherStreams_.data = this;
    connection_->WatchSinkInputsLocked(otherStreams_);
    AskOtherStreams();
  }
  void AskOtherStreams() {
    if (streamsQuery_ != nullptr) {
      askAgain_ = true;  // once this listing is in
      return;
    }
    othersPlaying_ = 0;
    streamsQuery_ = pa_context_get_sink_input_info_list(connection_->Context(), &OnOtherStream, this);
  }
  void ForgetOtherStreams() {
    connection_->UnwatchSinkInputsLocked(otherStreams_);
    if (streamsQuery_ == nullptr) return;
    pa_operation_cancel(streamsQuery_);
    pa_operation_unref(streamsQuery_);
    streamsQuery_ = nullptr;
  }
  static void OnOtherStream(pa_context*, const pa_sink_input_info* info, int last, void* self) {
    auto* device = static_cast<PulseWaveOutDevice*>(self);
    if (last == 0 && info != nullptr) {
      // Another stream, on this one's sink, playing (not corked).
      if (info->index != pa_stream_get_index(device->stream_) &&
          info->sink == pa_stream_get_device_index(device->stream_) && info->corked == 0)
        ++device->othersPlaying_;
      return;
    }
    pa_operation_unref(device->streamsQuery_);
    device->streamsQuery_ = nullptr;
    if (device->othersPlaying_ > 0) device->shared_.store(true, std::memory_order_relaxed);
    if (std::exchange(device->askAgain_, false)) device->AskOtherStreams();
  }

  // The server moved the stream to another sink (the default changed, or
  // the user moved it): that sink's rate is the one heard from now on.
  static void OnMoved(pa_stream*, void* self) {
    auto* device = static_cast<PulseWaveOutDevice*>(self);
    device->sinkRate_.store(0, std::memory_order_relaxed);
    device->AskSinkRate();
  }

  static void OnDrained(pa_stream*, int success, void* self) {
    auto* device = static_cast<PulseWaveOutDevice*>(self);
    if (!success) {
      device->Fail("the stream could not play out what it held");
      return;
    }
    // All of it is heard: whatever buffer still waited for the sink's
    // latency to pass (a sink that holds more than the release point) is
    // played.
    device->Played(device->BytesTaken());
    device->drained_.store(true, std::memory_order_release);
    device->Event().Set();
  }

  static void OnState(pa_stream* stream, void* self) {
    auto* device = static_cast<PulseWaveOutDevice*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
      device->Fail(StreamFailure(pa_context_errno(pa_stream_get_context(stream))));
    device->connection_->Notify();
  }

  // Early requests keep the sink's own latency at one request: without
  // them the server asks the sink for the whole buffer less two requests
  // (its log: "Final latency 1068.12 ms = 510.84 ms + 2*23.22 ms +
  // 510.84 ms" against 580.50 ms with them), and on a card that follows the
  // latency asked of it a change would be heard a second late. The
  // server's timing, which libpulse asks for about once a second, dates an
  // underflow (OnStarted).
  static constexpr pa_stream_flags_t kStreamFlags =
      static_cast<pa_stream_flags_t>(PA_STREAM_EARLY_REQUESTS | PA_STREAM_AUTO_TIMING_UPDATE);
  // Frames at 44100 Hz, scaled to the stream's rate (FramesAtRate). The
  // stream's buffer at the server: three of the worker's blocks, room for
  // all it keeps ahead.
  static constexpr std::uint32_t kBlockFrames = 8192;
  static constexpr std::uint32_t kServerBufferBlocks = 3;
  static constexpr std::uint32_t kRequestFrames = 1024;
  static constexpr std::uint32_t kReleaseAheadFrames = 7168;

  const WaveFormat format_;
  const std::string output_;
  // The bound of Open's waits, from the start of the stack's call.
  const PulseLoop::Deadline deadline_;
  // The stack's connection, held while the device is open.
  std::shared_ptr<PulseLoop> connection_;
  pa_stream* stream_ = nullptr;
  // With the loop locked: no more audio comes, and the drain asked of the
  // server; then its answer.
  bool draining_ = false;
  pa_operation* drain_ = nullptr;
  std::atomic<bool> drained_{false};
  // With the loop locked: the question for the sink's rate while it is
  // open; its answer, read by anyone (0: not known).
  pa_operation* sinkQuery_ = nullptr;
  std::atomic<std::uint32_t> sinkRate_{0};
  // And the sink's format, where it cannot hold the stream's samples.
  std::atomic<const char*> sinkNarrowing_{nullptr};
  // With the loop locked: the listing of the server's playback streams
  // under way, whether another is to follow it, and the others it found so
  // far on this stream's sink; read by anyone: whether one ever played.
  pa_operation* streamsQuery_ = nullptr;
  PulseLoop::SinkInputWatch otherStreams_;
  bool askAgain_ = false;
  int othersPlaying_ = 0;
  std::atomic<bool> shared_{false};
  // Loop thread only (set in Open before the loop can call back): the
  // stream's buffer at the server, in bytes.
  std::uint64_t serverBuffer_ = 0;
  // Loop thread only: when an underflow went silent.
  UnderflowDating dating_;
  bool stopped_ = false;               // reset: nothing more is a dropout
};

}  // namespace

std::optional<WaveResult> OpenPulsePlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                                            AutoResetEvent& event, const std::string& output,
                                            std::shared_ptr<PulseLoop> connection, PulseLoop::Deadline deadline) {
  return OpenDevice<PulseWaveOutDevice>(device, format, event, output, std::move(connection), deadline);
}

}  // namespace platform::audio
