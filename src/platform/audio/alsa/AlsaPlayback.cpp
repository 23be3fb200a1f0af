// Output to ALSA's "default" PCM, for systems with no sound server. All
// calls on the PCM run on the device's own thread: alsa-lib may block in
// them (a plugin writing to a stalled pipe, say), and the worker and the
// window must never wait for that. They hand the thread buffers and
// requests through the queue and a small mutex held only for copies.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Realtime.h"
#include "platform/audio/Backend.h"
#include "platform/audio/QueuedDevice.h"
#include "platform/audio/alsa/AlsaDevices.h"
#include "platform/audio/alsa/AlsaPcm.h"

namespace platform::audio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultPcm = "default";

const char* PcmName(const std::string& output) { return output.empty() ? kDefaultPcm : output.c_str(); }
// A period of 1024 frames (23 ms) in a ring of 16 (372 ms): what the ring
// holds is what carries the sound through a stall of the program, and a
// card or server drops it at once on "Stop". Buffers go back to the
// writer only as they are played (all but kReleaseAheadFrames), so the
// ring holding more does not make a change heard later. Frames at
// 44100 Hz: at another rate each lasts as long (FramesAtRate), so the
// ring covers the same stall and the thread wakes as often.
constexpr std::uint32_t kPeriodFrames = 1024;
constexpr std::uint32_t kBufferFrames = 16384;
constexpr std::uint32_t kReleaseAheadFrames = 7168;
// ALSA's file plugin keeps a whole ring back (for rewinding) and writes it
// out to its file when dropped: there a ring of two periods, so that
// "Stop" leaves as little as it can to be played.
constexpr std::uint32_t kFilePluginBufferFrames = 2048;

// How late past the ring running dry a write may come before it counts as
// a gap heard, on top of one period: a plugin over a sound server updates
// the ring's fill only when the server takes a period, so what it held at
// the last write may look a period less than it was.
constexpr std::chrono::milliseconds kLateWriteSlack{5};


// An error that ended playback, in words, with the system's own in
// parentheses; literals, for the device's thread names it as it fails.
const char* AlsaFailure(int error) {
  switch (error) {
    case -ENODEV: return "device unplugged (No such device)";
    case -ENXIO: return "device unplugged (No such device or address)";
    case -EBADFD: return "the device is in a bad state (File descriptor in bad state)";
    case -EIO: return "the device failed (Input/output error)";
    case -EPIPE: return "the device did not recover from an underrun (Broken pipe)";
    case -ESTRPIPE: return "the device did not resume from a suspend (Streams pipe error)";
  }
  return "the device failed";
}

// What the device and its thread share; the thread keeps it alive until it
// ends, so a thread left stuck in a stalled plugin never outlives it.
class AlsaDevice;
struct AlsaShared {
  std::mutex mutex;  // held only for copies and flags, never across a PCM call
  std::condition_variable opened;
  bool openDone = false, openOk = false, badFormat = false;
  // Set by the thread before it says the PCM is open: NativeRate's answer.
  std::atomic<std::uint32_t> playedRate{0};
  // And PlugNarrowing's.
  std::atomic<const char*> narrowedTo{nullptr};
  AlsaDevice* device = nullptr;  // cleared when the device lets go
  bool dropRequested = false;
  bool drainRequested = false;
  std::atomic<bool> stop{false};
  int wakeFd = -1;
  std::atomic<bool> ended{false};

  void Wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
  }
  ~AlsaShared() {
    if (wakeFd >= 0) close(wakeFd);
  }
};

class AlsaDevice final : public QueuedDevice {
 public:
  AlsaDevice(AutoResetEvent& event, const WaveFormat& format, std::string output)
      : QueuedDevice(event, format.blockAlign),
        format_(format),
        output_(std::move(output)),
        shared_(std::make_shared<AlsaShared>()) {
    ReleaseAhead(std::uint64_t{FramesAtRate(kReleaseAheadFrames, format.samplesPerSec)} * format.blockAlign);
  }
  ~AlsaDevice() override { Close(); }

  std::optional<WaveResult> Open() {
    shared_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared_->wakeFd < 0) return WaveResult::NoDevice;
    shared_->device = this;
    std::thread(&AlsaDevice::Run, shared_, format_, output_).detach();
    running_ = true;
    std::unique_lock lock(shared_->mutex);
    const bool done = shared_->opened.wait_for(lock, kServerReplyTimeout, [&] { return shared_->openDone; });
    if (done && shared_->openOk) return WaveResult::Ok;
    const bool badFormat = done && shared_->badFormat;
    lock.unlock();
    Close();
    if (badFormat) return WaveResult::BadFormat;
    return done ? std::optional<WaveResult>() : WaveResult::NoDevice;
  }

  const char* StackName() const override { return "ALSA"; }
  std::uint32_t PlayedRate() const override { return shared_->playedRate.load(std::memory_order_relaxed); }
  const char* NarrowedTo() const override { return shared_->narrowedTo.load(std::memory_order_relaxed); }

  WaveResult Reset() override {
    if (!running_) return WaveResult::NotOpen;
    {
      std::lock_guard lock(shared_->mutex);
      MarkAllDone();
      shared_->dropRequested = true;
    }
    shared_->Wake();
    return WaveResult::Ok;
  }

  // The ring plays out; the thread says when it is empty.
  void StartDrain() override {
    if (!running_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->drainRequested = true;
    }
    shared_->Wake();
  }
  bool Drained() override { return drained_.load(std::memory_order_acquire); }

  WaveResult Close() override {
    if (!running_) return WaveResult::NotOpen;
    running_ = false;
    {
      // From here on the thread touches neither this object nor the
      // buffers nor the event.
      std::lock_guard lock(shared_->mutex);
      shared_->device = nullptr;
      shared_->stop = true;
    }
    shared_->Wake();
    const auto deadline = Clock::now() + kDeviceReleaseTimeout;
    while (!shared_->ended.load(std::memory_order_acquire) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return WaveResult::Ok;
  }

 protected:
  void Queued() override { shared_->Wake(); }

 private:
  // The device's thread: opens the PCM, then copies queued audio into it
  // as it has room, until told to stop or the device fails.
  static void Run(std::shared_ptr<AlsaShared> shared, WaveFormat format, std::string output) {
    // A plugin that writes to a pipe whose reader went away must get EPIPE,
    // not kill the program with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    RaiseToRealtime(kSoundThreadPriority, "siggen-alsa");

    snd_pcm_t* pcm = nullptr;
    unsigned int nativeRate = 0;
    shared->narrowedTo.store(PlugNarrowing(PcmName(output), format), std::memory_order_relaxed);
    AlsaConfigured configured = AlsaConfigured::Failed;
    if (snd_pcm_open(&pcm, PcmName(output), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
      const bool filePlugin = snd_pcm_type(pcm) == SND_PCM_TYPE_FILE;
      const AlsaStreamShape shape{
          FramesAtRate(kPeriodFrames, format.samplesPerSec),
          FramesAtRate(filePlugin ? kFilePluginBufferFrames : kBufferFrames, format.samplesPerSec), true};
      configured = ConfigureAlsaPcm(pcm, format, shape, nativeRate);
    }
    const bool ok = configured == AlsaConfigured::Ok;
    shared->playedRate.store(ok ? nativeRate : 0, std::memory_order_relaxed);
    {
      std::lock_guard lock(shared->mutex);
      shared->openDone = true;
      shared->openOk = ok;
      shared->badFormat = configured == AlsaConfigured::BadFormat;
    }
    shared->opened.notify_all();
    if (ok) Play(*shared, pcm, format);
    if (pcm != nullptr) {
      snd_pcm_drop(pcm);
      snd_pcm_close(pcm);
    }
    shared->ended.store(true, std::memory_order_release);
  }

  // The device's thread: the ring ran dry at `ranOut`, and sound comes
  // again at `resumed`.
  static void Dropout(AlsaShared& shared, Clock::time_point ranOut, Clock::time_point resumed,
                      const WaveFormat& format) {
    if (resumed <= ranOut) return;
    const auto frames = static_cast<std::uint64_t>(std::chrono::duration<double>(resumed - ranOut).count() *
                                                   format.samplesPerSec);
    std::lock_guard lock(shared.mutex);
    if (shared.device != nullptr) shared.device->PublishDropout({ranOut, frames});
  }

  static void Play(AlsaShared& shared, snd_pcm_t* pcm, const WaveFormat& format) {
    const std::size_t frameBytes = format.blockAlign;
    const std::uint32_t periodFrames = FramesAtRate(kPeriodFrames, format.samplesPerSec);
    std::vector<std::byte> chunk(std::size_t{periodFrames} * frameBytes);
    std::size_t chunkFrames = 0, chunkOffset = 0;
    const int pcmFds = std::max(0, snd_pcm_poll_descriptors_count(pcm));
    std::vector<pollfd> fds(static_cast<std::size_t>(pcmFds) + 1);
    snd_pcm_uframes_t ringSize = 0, periodSize = 0;
    const bool haveParams = snd_pcm_get_params(pcm, &ringSize, &periodSize) == 0;
    const std::uint64_t ringFrames =
        haveParams ? std::uint64_t(ringSize) : FramesAtRate(kBufferFrames, format.samplesPerSec);
    const auto periodTime = std::chrono::microseconds((haveParams ? periodSize : periodFrames) * 1000000 /
                                                      format.samplesPerSec);
    // What the ring holds, by its fill as alsa-lib last saw it (never
    // snd_pcm_delay: through a server's plugin that may wait for the
    // server). Nothing after an underrun, or on a PCM with no clock.
    const auto held = [&]() -> std::uint64_t {
      const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
      return room >= 0 && std::uint64_t(room) < ringFrames ? ringFrames - std::uint64_t(room) : 0;
    };
    // A PCM with no clock of its own (ALSA's null and file plugins) takes
    // audio as fast as it is given: never run ahead of real time by more
    // than the ring, a second, and 2 % for a card whose clock is fast.
    Clock::time_point started{};
    std::uint64_t framesWritten = 0;
    // The last late write was reported: an underrun the PCM returns for it
    // right after is the same gap.
    bool reportedDry = false;
    // The last write, and the frames the ring held after it.
    struct {
      Clock::time_point at{};
      std::uint64_t held = 0;
    } lastWrite;

    bool draining = false, drained = false;
    while (!shared.stop.load(std::memory_order_acquire)) {
      bool drop = false, awaitingRelease = false;
      const std::uint64_t inRing = held();
      const Clock::time_point inRingAt = Clock::now();
      {
        std::lock_guard lock(shared.mutex);
        if (shared.device == nullptr) break;
        drop = std::exchange(shared.dropRequested, false);
        if (drop) shared.drainRequested = false;
        draining = shared.drainRequested;
        if (!drop) {
          // What was written and is no longer in the ring has been played.
          const std::uint64_t written = shared.device->BytesTaken() - (chunkFrames - chunkOffset) * frameBytes;
          shared.device->Played(written - std::min(written, inRing * frameBytes));
          if (chunkFrames == chunkOffset) {
            chunkOffset = 0;
            chunkFrames = shared.device->Take(chunk.data(), chunk.size()) / frameBytes;
          }
          awaitingRelease = shared.device->AwaitingRelease();
        }
      }
      // Everything queued is in the ring: the PCM plays it out, however
      // little (a ring short of its start threshold starts, a plugin over a
      // server has it drain, the file plugin writes what it held back).
      // This thread may wait in it; the writer waits for it only so long.
      if (!drop && draining && !drained && chunkFrames == 0) {
        snd_pcm_nonblock(pcm, 0);
        const int result = snd_pcm_drain(pcm);
        snd_pcm_nonblock(pcm, 1);
        drained = true;
        std::lock_guard lock(shared.mutex);
        if (shared.device == nullptr) break;
        // A card gone in the middle has not played it all.
        if (result < 0 && IsFatal(result))
          shared.device->Fail(AlsaFailure(result));
        else
          shared.device->MarkDrained();
        continue;
      }
      if (drop) {
        drained = false;
        snd_pcm_drop(pcm);
        snd_pcm_prepare(pcm);
        chunkFrames = chunkOffset = 0;
        framesWritten = 0;
        continue;
      }

      int timeoutMs = 100;
      bool waitForRoom = false;
      if (chunkFrames > chunkOffset) {
        if (framesWritten == 0) started = Clock::now();
        const std::uint64_t lead = ringFrames + format.samplesPerSec + framesWritten / 50;
        const auto due = started + std::chrono::microseconds(
                                       (framesWritten > lead ? framesWritten - lead : 0) * 1000000 /
                                       format.samplesPerSec);
        const auto now = Clock::now();
        if (due <= now) {
          // A PCM with a clock of its own held `held` frames at the last
          // write: writing after it ran dry means the listener heard a gap
          // since, however the PCM says it (-EPIPE from a card, nothing at
          // all from some plugins). One with no clock holds nothing.
          const Clock::time_point ranOut =
              lastWrite.at + std::chrono::microseconds(lastWrite.held * 1000000 / format.samplesPerSec);
          const bool ranDry =
              framesWritten > 0 && lastWrite.held > 0 && now > ranOut + periodTime + kLateWriteSlack;
          const snd_pcm_sframes_t n = snd_pcm_writei(pcm, chunk.data() + chunkOffset * frameBytes,
                                                     chunkFrames - chunkOffset);
          if (n > 0) {
            // The PCM may still say so with -EPIPE on a later write: that
            // underrun has been told, until a write finds the ring holding
            // audio again.
            if (ranDry) Dropout(shared, ranOut, now, format);
            reportedDry = ranDry || (reportedDry && lastWrite.held == 0);
            chunkOffset += static_cast<std::size_t>(n);
            framesWritten += static_cast<std::uint64_t>(n);
            // What the ring holds now says when it would run dry, read
            // right after the write. If this thread was held up in between
            // (descheduled, stopped), the ring may have run dry meanwhile
            // and the fill read afterwards says nothing of when: what it
            // held before the write, and what was written, do.
            const std::uint64_t inRingAfter = held();
            const Clock::time_point readAt = Clock::now();
            if (readAt - now > periodTime && inRing > 0)
              lastWrite = {inRingAt, inRing + static_cast<std::uint64_t>(n)};
            else
              lastWrite = {readAt, inRingAfter};
            continue;
          }
          if (n != -EAGAIN && n != 0) {
            // An underrun (-EPIPE) or a suspend is recovered; anything else
            // means the device is gone.
            const int error = static_cast<int>(n);
            if (IsFatal(error) || snd_pcm_recover(pcm, error, 1) < 0) {
              std::lock_guard lock(shared.mutex);
              if (shared.device != nullptr) shared.device->Fail(AlsaFailure(error));
              break;
            }
            // Sound comes again from now. (ALSA's own time of the underrun
            // is when it was noticed, late if this thread was held up.)
            if (error == -EPIPE && framesWritten > 0 && !reportedDry) Dropout(shared, ranOut, Clock::now(), format);
            reportedDry = false;
            framesWritten = 0;  // restarted after an underrun
            lastWrite = {};
            continue;
          }
          waitForRoom = true;  // the ring is full
        } else {
          // Pacing a PCM with no clock: its descriptors are always ready,
          // so only the deadline is waited for.
          timeoutMs = static_cast<int>(
              std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
        }
      }
      // Buffers wait to be returned as the ring plays: look again within a
      // period, whether or not there is room to write.
      if (awaitingRelease)
        timeoutMs = std::min(timeoutMs, static_cast<int>(periodTime.count() / 1000) + 1);
      // Wait for room in the PCM (only when a write found none), a new
      // buffer, a request, or the deadline.
      nfds_t count = 0;
      if (waitForRoom && pcmFds > 0) {
        snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(pcmFds));
        count = static_cast<nfds_t>(pcmFds);
      }
      fds[count] = {shared.wakeFd, POLLIN, 0};
      poll(fds.data(), count + 1, timeoutMs);
      if (fds[count].revents & POLLIN) {
        std::uint64_t drained;
        [[maybe_unused]] const ssize_t r = read(shared.wakeFd, &drained, sizeof drained);
      }
      if (count > 0) {
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(count), &revents);
        if (revents & (POLLERR | POLLNVAL)) {
          const int state = snd_pcm_state(pcm);
          if (state == SND_PCM_STATE_DISCONNECTED) {
            std::lock_guard lock(shared.mutex);
            if (shared.device != nullptr) shared.device->Fail(AlsaFailure(-ENODEV));
            break;
          }
        }
      }
    }
  }

  // The device's thread, with the mutex held: the drain is done.
  void MarkDrained() {
    drained_.store(true, std::memory_order_release);
    Event().Set();
  }

  const WaveFormat format_;
  const std::string output_;
  std::shared_ptr<AlsaShared> shared_;
  bool running_ = false;
  std::atomic<bool> drained_{false};
};

}  // namespace

// Opening the PCM is the probe; nothing is played.
std::optional<WaveResult> ProbeAlsaOutput(const WaveFormat& format, const std::string& output) {
  if (!AlsaReady()) return std::nullopt;
  if (!IsPlayablePcm(format)) return WaveResult::BadFormat;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, PcmName(output), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0)
    return output.empty() ? std::nullopt : std::optional<WaveResult>(WaveResult::NoDevice);
  // Whether it takes the format, asked of its parameters alone.
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  const bool takes = snd_pcm_hw_params_any(pcm, hw) >= 0 && RestrictToSamples(pcm, hw, format) &&
                     RestrictToRate(pcm, hw, format);
  snd_pcm_close(pcm);
  return takes ? WaveResult::Ok : WaveResult::BadFormat;
}

std::optional<WaveResult> OpenAlsaPlayback(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format,
                               AutoResetEvent& event, const std::string& output) {
  if (!AlsaReady()) return std::nullopt;
  return OpenDevice<AlsaDevice>(device, format, event, output);
}

// ALSA's own list of playback PCMs, as `aplay -L` shows it.
std::optional<std::vector<OutputDevice>> ListAlsaOutputs() { return AlsaPcmList("Output"); }

}  // namespace platform::audio
