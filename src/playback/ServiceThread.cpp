#include "playback/ServiceThread.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "platform/AutoResetEvent.h"
#include "platform/MemoryRegion.h"
#include "platform/Realtime.h"
#include "platform/WaveOut.h"
#include "signal/BlockFormat.h"
#include "signal/StreamFormat.h"
#include "signal/SynthesiseBlock.h"

using platform::WaveResult;

std::unique_ptr<TServiceThread> ServiceThread;
std::string PlayOutput;

namespace {

// The buffer region: two output buffers and the two channel blocks, all
// taken at once so the loop never allocates. Each part starts on a cache
// line; at 44100 Hz s16 the region is 128 KiB, as it always was.
struct RegionLayout {
  std::size_t output[2], left, right, bytes;
};

RegionLayout LayoutFor(const StreamFormat& format) {
  const auto aligned = [](std::size_t bytes) { return (bytes + 63) / 64 * 64; };
  const std::size_t out = aligned(BlockBytes(format)), channel = aligned(ChannelBlockBytes(format));
  RegionLayout layout{{0, out}, 2 * out, 2 * out + channel, 0};
  layout.bytes = std::max<std::size_t>(2 * out + 2 * channel, 131072);
  return layout;
}

using Clock = std::chrono::steady_clock;

constexpr std::chrono::nanoseconds kBlockDuration{std::int64_t{kBlockFrames} * 1000000000 / kSampleRate};
// A device that finishes nothing for this long has failed. A shorter
// stall that it comes back from is a dropout, and playback goes on.
constexpr std::chrono::nanoseconds kDeviceSilentTimeout = std::chrono::seconds(2);
// The worker's words for a device that has not said it failed.
constexpr const char* kSilentReason = "no buffer came back for 2 s";
constexpr const char* kUndrainedReason = "it did not play out its last audio within 2 s";
static_assert(kDeviceSilentTimeout == std::chrono::seconds(2), "the words above say 2 s");
// A new stream has not played yet: the server may take a moment to start
// it (more on a busy machine), so its first buffer gets a second more.
constexpr std::chrono::nanoseconds kFirstBufferExtra = std::chrono::seconds(1);
// Buffers come back one block apart. A gap of more than four blocks is
// more than any stack's buffers cover (a server holds up to about 1.9
// blocks for us beyond the one awaited) with a block to spare for a late
// wake-up on a busy machine, so the listener has heard a gap: a stall of
// the device or of this program.
constexpr std::chrono::nanoseconds kStallGap = 4 * kBlockDuration;
// How long the worker's own view of a stall waits for the device's word on
// it: a device may tell of a loss only once sound has flowed again for a
// while (PipeWire's graph: a quarter of a second, counted in its periods).
constexpr std::chrono::nanoseconds kOwnStallWait = 2 * kBlockDuration;

std::uint64_t FramesIn(Clock::duration span, std::int32_t rate) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
  return ns <= 0 ? 0 : static_cast<std::uint64_t>(ns) * static_cast<std::uint64_t>(rate) / 1000000000;
}

platform::SampleEncoding EncodingFor(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16: return platform::SampleEncoding::S16;
    case SampleFormat::S24: return platform::SampleEncoding::S24;
    case SampleFormat::S32: return platform::SampleEncoding::S32;
    case SampleFormat::F32: return platform::SampleEncoding::F32;
  }
  return platform::SampleEncoding::S16;
}

// The two output buffers' headers, prepared for the life of the object. On
// destruction the device is stopped (which returns the queued buffers) and
// the headers are unprepared, buffer 0 first.
class PreparedBuffers {
 public:
  PreparedBuffers(platform::WaveOut& device, const platform::MemoryRegion& region, const RegionLayout& layout,
                  std::size_t bufferBytes)
      : device_(device) {
    for (int i = 0; i < 2; ++i) {
      headers_[i].Clear();
      headers_[i].data = region.data() + layout.output[i];
      headers_[i].bufferLength = static_cast<std::uint32_t>(bufferBytes);
      prepared_[i] = device_.PrepareHeader(headers_[i]) == WaveResult::Ok;
    }
  }
  ~PreparedBuffers() {
    device_.Reset();
    for (int i = 0; i < 2; ++i)
      if (prepared_[i]) device_.UnprepareHeader(headers_[i]);
  }
  PreparedBuffers(const PreparedBuffers&) = delete;
  PreparedBuffers& operator=(const PreparedBuffers&) = delete;

  bool Ready() const { return prepared_[0] && prepared_[1]; }
  platform::WaveHeader& operator[](int index) { return headers_[index]; }

 private:
  platform::WaveOut& device_;
  platform::WaveHeader headers_[2];
  bool prepared_[2] = {false, false};
};

}  // namespace

platform::WaveFormat StereoWaveFormat(const StreamFormat& format) {
  return platform::PcmFormat(static_cast<std::uint16_t>(kChannels), static_cast<std::uint32_t>(format.rate),
                                    EncodingFor(format.sample));
}

namespace {

enum class Wait { Played, Stopped, DeviceSilent };

// Sleeps until `header` has been played (it may have been already), the
// worker is told to stop, or the deadline has passed.
Wait UntilPlayed(const platform::WaveHeader& header, platform::AutoResetEvent& event,
                 const platform::TThread& worker, Clock::time_point deadline) {
  for (;;) {
    if (worker.Terminated()) return Wait::Stopped;
    if (!header.Has(platform::kWaveHeaderInQueue)) return Wait::Played;
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return Wait::DeviceSilent;
    event.WaitFor(left);
  }
}

// Collects the dropouts of one run and reports each once: those the device
// saw itself (exact, from the stack), and stalls the worker sees as a late
// buffer, which count only where the device reported nothing of the same
// stretch. A device's report of a stall can come a little after the buffer
// it held back, so the worker's own waits a block before it counts.
class DropoutWatch {
 public:
  DropoutWatch(platform::WaveOut& device, const TServiceThread::DropoutReport& report, Clock::time_point runStart,
               std::int32_t rate)
      : device_(device), report_(report), runStart_(runStart), rate_(rate) {}

  // A buffer came back at `now`, `gap` after the one before it.
  void BufferPlayed(Clock::time_point now, Clock::duration gap) {
    Collect(now);
    if (gap <= kStallGap) return;
    const Clock::time_point stalledFrom = now - gap + kBlockDuration;
    // Already reported by the device while the worker waited.
    if (lastDeviceAt_ && *lastDeviceAt_ + kStallGap >= stalledFrom) return;
    pending_ = Own{stalledFrom, FramesIn(gap - kBlockDuration, rate_), now + kOwnStallWait, now};
  }

  // Gathers what the device reported and settles the worker's own stall
  // once its time is up (at the run's end, at once).
  void Collect(Clock::time_point now, bool runEnds = false) {
    platform::DeviceDropout seen;
    while (device_.NextDropout(seen)) {
      // The stretch the worker has already reported as its own, told late
      // by the device: reported once.
      if (lastOwn_ && seen.at + kStallGap >= lastOwn_->at && seen.at <= lastOwn_->endedAt) continue;
      if (pending_ && seen.at + kStallGap >= pending_->at) pending_.reset();
      lastDeviceAt_ = seen.at;
      Report(seen.at, seen.frames);
    }
    if (pending_ && (runEnds || now >= pending_->decideAt)) {
      Report(pending_->at, pending_->frames);
      lastOwn_ = pending_;
      pending_.reset();
    }
  }

 private:
  struct Own {
    Clock::time_point at;
    std::uint64_t frames;
    Clock::time_point decideAt;
    Clock::time_point endedAt;  // when the late buffer came back
  };

  void Report(Clock::time_point at, std::uint64_t frames) const {
    if (!report_ || frames == 0) return;
    report_({std::chrono::duration<double>(at - runStart_).count(), frames, device_.StackName(), rate_});
  }

  platform::WaveOut& device_;
  const TServiceThread::DropoutReport& report_;
  const Clock::time_point runStart_;
  const std::int32_t rate_;
  std::optional<Own> pending_;
  std::optional<Own> lastOwn_;  // the last stall reported from the worker's view
  std::optional<Clock::time_point> lastDeviceAt_;  // the device's last report
};

enum class RunEnd { Stopped, DeviceFailed, Completed };

// After the last buffer: until the device has played out what it holds, the
// worker is told to stop, or the device has taken too long for one that
// works.
Wait UntilDrained(platform::WaveOut& device, platform::AutoResetEvent& event, const platform::TThread& worker,
                  Clock::time_point deadline) {
  for (;;) {
    if (worker.Terminated()) return Wait::Stopped;
    if (device.Failed()) return Wait::DeviceSilent;
    if (device.Drained()) return Wait::Played;
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return Wait::DeviceSilent;
    event.WaitFor(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
  }
}

// One run: opens the device, plays until told to stop or the device fails,
// and releases everything before it returns.
// Tells of what the stack does to the stream where it lets us see it: the
// rate it plays, each time that changes from the rate last told (at first
// the stream's own, which is not told), and each new sample format it
// narrows the samples to.
class ConversionWatch {
 public:
  ConversionWatch(const TServiceThread::RateReport& onRate, const TServiceThread::FormatReport& onNarrowed,
                  const TServiceThread::MixReport& onShared, std::int32_t rate)
      : onRate_(onRate), onNarrowed_(onNarrowed), onShared_(onShared), told_(static_cast<std::uint32_t>(rate)) {}
  void Check(const platform::WaveOut& device) {
    if (const std::uint32_t played = device.PlayedRate(); played != 0 && played != told_) {
      told_ = played;
      if (onRate_) onRate_(played);
    }
    // A stack that stops narrowing (a move to a sink that holds the
    // samples) tells the next narrowing anew.
    const char* narrowed = device.NarrowedTo();
    if (narrowed == nullptr) narrowedTold_ = nullptr;
    if (narrowed != nullptr && narrowed != narrowedTold_) {
      narrowedTold_ = narrowed;
      if (onNarrowed_) onNarrowed_(narrowed, device.StackName());
    }
    if (!sharedTold_ && device.Shared()) {
      sharedTold_ = true;
      if (onShared_) onShared_(device.StackName());
    }
  }

 private:
  const TServiceThread::RateReport& onRate_;
  const TServiceThread::FormatReport& onNarrowed_;
  const TServiceThread::MixReport& onShared_;
  std::uint32_t told_;
  bool sharedTold_ = false;
  const char* narrowedTold_ = nullptr;
};

// Why a run ended with a failed device, for its report: the device's own
// word where it saw the failure, else the worker's.
std::string FailureOf(const platform::WaveOut& device, const char* seenByWorker) {
  return std::string(device.StackName()) + ": " + (device.Failed() ? device.FailureReason() : seenByWorker);
}

RunEnd Play(platform::AutoResetEvent& event, const platform::TThread& worker,
            const TServiceThread::DropoutReport& onDropout, const TServiceThread::RateReport& onResampled,
            const TServiceThread::FormatReport& onNarrowed, const TServiceThread::MixReport& onShared,
            std::optional<std::uint64_t> frames, const StreamFormat& stream, const std::string& outputDevice,
            std::span<const std::byte> ahead,
            std::string& failure) {
  const platform::WaveFormat format = StereoWaveFormat(stream);
  const RegionLayout layout = LayoutFor(stream);
  const std::int32_t blockFramesFull = BlockFramesAt(stream.rate);
  const std::size_t frameBytes = FrameBytes(stream);
  // Everything below is released in reverse order when the run ends: the
  // device is stopped and its headers unprepared, then the region is freed,
  // then the device closed.
  platform::WaveOut device;
  // A device that cannot be opened ends the run without a word.
  if (device.Open(outputDevice, format, event) != WaveResult::Ok) return RunEnd::Stopped;
  const platform::MemoryRegion region(platform::RoundUpToPages(layout.bytes, platform::PageSize()));
  if (!region) return RunEnd::Stopped;
  std::optional<PreparedBuffers> prepared(std::in_place, device, region, layout, BlockBytes(stream));
  PreparedBuffers& buffers = *prepared;
  if (!buffers.Ready()) return RunEnd::Stopped;

  std::byte* const output[2] = {region.data() + layout.output[0], region.data() + layout.output[1]};
  std::byte* const left = region.data() + layout.left;
  std::byte* const right = region.data() + layout.right;

  // The next block, made now or taken from the stream made ahead (the last
  // one short, as the buffer's length says).
  std::size_t aheadAt = 0;
  const auto fill = [&](std::byte* out) {
    if (ahead.empty()) {
      SynthesiseBlock(stream, out, left, right);
      return;
    }
    const std::size_t bytes = std::min(BlockBytes(stream), ahead.size() - aheadAt);
    std::memcpy(out, ahead.data() + aheadAt, bytes);
    aheadAt += bytes;
  };
  fill(output[0]);
  int index = 0;
  int written = 0;
  bool played = false;  // a written buffer has come back played
  Clock::time_point writtenAt[2] = {};
  // The last time the device showed progress: a buffer played, or the
  // first buffer written.
  Clock::time_point progress = Clock::now();
  DropoutWatch dropouts(device, onDropout, progress, stream.rate);
  ConversionWatch rate(onResampled, onNarrowed, onShared, stream.rate);
  // Buffers are queued alternately. After each write the worker turns to
  // the other buffer and refills it as soon as it has been played, or at
  // once if it already has (the first time, or after a late wake-up), so
  // both stay queued. The device's signals only wake the worker; the
  // buffers' own done flags say what has been played.
  RunEnd end = RunEnd::Stopped;
  std::uint64_t framesLeft = frames.value_or(~std::uint64_t{0});
  while (!worker.Terminated()) {
    if (framesLeft == 0) {
      // All asked for is written: the device is told no more comes (a
      // stream too short to have started plays now), the last buffer
      // plays, then what the device still holds, and the run is complete.
      device.StartDrain();
      const Wait last = UntilPlayed(buffers[index ^ 1], event, worker,
                                    std::max(progress, writtenAt[index ^ 1]) + kDeviceSilentTimeout +
                                        (played ? Clock::duration::zero() : kFirstBufferExtra));
      // A device that failed returned its buffers as if played: the drain
      // wait sees that first.
      const Wait drained =
          last != Wait::Played ? last : UntilDrained(device, event, worker, Clock::now() + kDeviceSilentTimeout);
      end = drained == Wait::Played ? RunEnd::Completed
            : drained == Wait::DeviceSilent ? RunEnd::DeviceFailed
                                            : RunEnd::Stopped;
      if (end == RunEnd::DeviceFailed)
        failure = FailureOf(device, last != Wait::Played ? kSilentReason : kUndrainedReason);
      // A run too short to refill a buffer is told of resampling here.
      rate.Check(device);
      break;
    }
    const std::uint64_t blockFrames = std::min<std::uint64_t>(framesLeft, static_cast<std::uint64_t>(blockFramesFull));
    buffers[index].bufferLength = static_cast<std::uint32_t>(blockFrames * frameBytes);
    framesLeft -= blockFrames;
    // A failed write means the device is gone: waiting would never end.
    if (const WaveResult written = device.Write(buffers[index]); written != WaveResult::Ok) {
      end = RunEnd::DeviceFailed;
      failure = FailureOf(device, platform::Describe(written));
      break;
    }
    writtenAt[index] = Clock::now();
    ++written;
    index ^= 1;
    // The device has failed when it has finished nothing for the whole
    // allowance, counted from the later of its last progress and the
    // write of the buffer awaited (not of the one just written).
    const Clock::time_point since = written >= 2 ? std::max(progress, writtenAt[index]) : progress;
    const Wait waited =
        UntilPlayed(buffers[index], event, worker, since + kDeviceSilentTimeout + (played ? Clock::duration::zero() : kFirstBufferExtra));
    // Told to stop: the buffer may still be queued, so it is not refilled.
    if (waited == Wait::Stopped) break;
    if (waited == Wait::DeviceSilent) {
      end = RunEnd::DeviceFailed;
      failure = FailureOf(device, kSilentReason);
      break;
    }
    if (written >= 2) {
      // The other buffer has been written once two have been.
      const Clock::time_point now = Clock::now();
      if (played) dropouts.BufferPlayed(now, now - progress);
      progress = now;
      played = true;
    }
    rate.Check(device);
    fill(output[index]);
  }
  // Stopping the device settles what it still held back of a loss; then
  // every dropout of the run is in.
  prepared.reset();
  dropouts.Collect(Clock::now(), true);
  return end;
}

}  // namespace

void TServiceThread::Execute() {
  // On a busy machine the device is fed on time only if the worker gets
  // the processor when its buffer has played; where that is not granted
  // it plays as an ordinary thread.
  platform::RaiseToRealtime(platform::kWorkerPriority, "siggen-worker");
  // Reported once everything is released, and only when nobody asked the
  // worker to stop: a failure during "Стоп" is no news.
  std::string failure;
  const RunEnd end =
      Play(event_, *this, onDropout_, onResampled_, onNarrowed_, onShared_, frames_, format_, output_, prepared_,
           failure);
  if (end == RunEnd::Completed) completed_.store(true, std::memory_order_release);
  if (end == RunEnd::DeviceFailed && !Terminated() && onDeviceFailure_) onDeviceFailure_(failure);
}
