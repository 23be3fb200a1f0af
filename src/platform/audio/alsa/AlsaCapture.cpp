// Capture from an ALSA PCM, for systems with no sound server. All calls on
// the PCM run on the device's own thread, which copies what it reads into
// the ring: alsa-lib may block in them (a plugin reading a stalled pipe),
// and the reader must never wait for that. The thread and the reader share
// only atomics, an event and the ring.
//
// Plain ALSA has no monitor of what plays, so capturing "what the output
// plays" needs a PCM that records it (a loopback cable or card): named.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/Realtime.h"
#include "platform/audio/Backend.h"
#include "platform/audio/CaptureDevice.h"
#include "platform/audio/alsa/AlsaDevices.h"
#include "platform/audio/alsa/AlsaPcm.h"

namespace platform::audio {

namespace {

using Clock = std::chrono::steady_clock;

// A period of 1024 frames (23 ms) in a ring of 16 (372 ms) at 44100 Hz, as
// long at other rates: the card's ring carries the capture through the
// thread being held up that long; ours (four seconds) the reader.
constexpr std::uint32_t kPeriodFrames = 1024;
constexpr std::uint32_t kBufferFrames = 16384;
// A PCM with no clock of its own (ALSA's null and file plugins) gives
// audio as fast as it is asked: it is read no faster than real time, and
// 2 % for a card whose clock is fast, so that what it gives arrives as a
// card's would.
constexpr double kPacingSlack = 1.02;


// What the device and its thread share besides the captured stream; the
// thread keeps it alive until it ends, so a thread left stuck in a stalled
// plugin never outlives it.
struct AlsaCaptureControl {
  enum OpenState : int { Pending, Open, BadFormat, Failed };
  std::atomic<int> openState{Pending};
  AutoResetEvent opened;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  int wakeFd = -1;

  void Wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
  }
  ~AlsaCaptureControl() {
    if (wakeFd >= 0) close(wakeFd);
  }
};

class AlsaCaptureDevice final : public CaptureDevice {
 public:
  explicit AlsaCaptureDevice(const CaptureRequest& request)
      : CaptureDevice(request.format), request_(request), control_(std::make_shared<AlsaCaptureControl>()) {}
  ~AlsaCaptureDevice() override { Close(); }

  std::optional<WaveResult> Open(std::string& reason) {
    if (!Stream().Allocated()) {
      reason = "no memory for the capture's ring";
      return WaveResult::NoDevice;
    }
    control_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (control_->wakeFd < 0) {
      reason = "no event descriptor for the capture thread";
      return WaveResult::NoDevice;
    }
    std::thread(&AlsaCaptureDevice::Run, control_, SharedStream(), request_.format, request_.source).detach();
    running_ = true;
    const Clock::time_point deadline = Clock::now() + kServerReplyTimeout;
    int state = AlsaCaptureControl::Pending;
    while ((state = control_->openState.load(std::memory_order_acquire)) == AlsaCaptureControl::Pending) {
      const Clock::duration left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      control_->opened.WaitFor(left);
    }
    if (state == AlsaCaptureControl::Open) return WaveResult::Ok;
    Close();
    switch (state) {
      case AlsaCaptureControl::BadFormat:
        reason = "ALSA's PCM \"" + request_.source + "\" cannot capture that format";
        return WaveResult::BadFormat;
      case AlsaCaptureControl::Failed:
        reason = "no capture PCM \"" + request_.source + "\" in ALSA";
        return WaveResult::NoDevice;
      default:
        reason = "ALSA's PCM \"" + request_.source + "\" did not open in time";
        return WaveResult::NoDevice;
    }
  }

  const char* StackName() const override { return "ALSA"; }

  WaveResult Close() override {
    if (!running_) return WaveResult::NotOpen;
    running_ = false;
    control_->stop.store(true, std::memory_order_release);
    control_->Wake();
    const Clock::time_point deadline = Clock::now() + kDeviceReleaseTimeout;
    while (!control_->ended.load(std::memory_order_acquire) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return WaveResult::Ok;
  }

 private:
  // The device's thread: opens the PCM, then reads it into the ring until
  // told to stop or the device fails.
  static void Run(std::shared_ptr<AlsaCaptureControl> control, std::shared_ptr<CapturedStream> stream,
                  WaveFormat format, std::string name) {
    // A plugin that talks to a pipe whose other end went away must get
    // EPIPE, not kill the program with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    RaiseToRealtime(kSoundThreadPriority, "siggen-alsa-in");

    snd_pcm_t* pcm = nullptr;
    unsigned int nativeRate = 0;
    const AlsaStreamShape shape{FramesAtRate(kPeriodFrames, format.samplesPerSec),
                                FramesAtRate(kBufferFrames, format.samplesPerSec), false};
    const AlsaConfigured configured =
        snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) == 0
            ? ConfigureAlsaPcm(pcm, format, shape, nativeRate)
            : AlsaConfigured::Failed;
    if (configured == AlsaConfigured::Ok) stream->SetCapturedRate(nativeRate);
    control->openState.store(configured == AlsaConfigured::Ok          ? AlsaCaptureControl::Open
                             : configured == AlsaConfigured::BadFormat ? AlsaCaptureControl::BadFormat
                                                                   : AlsaCaptureControl::Failed,
                             std::memory_order_release);
    control->opened.Set();
    if (configured == AlsaConfigured::Ok) Capture(*control, *stream, pcm, format);
    if (pcm != nullptr) {
      snd_pcm_drop(pcm);
      snd_pcm_close(pcm);
    }
    control->ended.store(true, std::memory_order_release);
  }

  // Waits at most `timeoutMs` for the PCM's descriptors (when `pcmFds`
  // are given) or a wake-up. False when the PCM says it is gone.
  static bool Wait(const AlsaCaptureControl& control, snd_pcm_t* pcm, std::vector<pollfd>& fds, int pcmFds,
                   int timeoutMs) {
    nfds_t count = 0;
    if (pcmFds > 0) {
      snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(pcmFds));
      count = static_cast<nfds_t>(pcmFds);
    }
    fds[count] = {control.wakeFd, POLLIN, 0};
    poll(fds.data(), count + 1, timeoutMs);
    if (fds[count].revents & POLLIN) {
      std::uint64_t wakes;
      [[maybe_unused]] const ssize_t r = read(control.wakeFd, &wakes, sizeof wakes);
    }
    if (count == 0) return true;
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(count), &revents);
    return !((revents & (POLLERR | POLLNVAL)) && snd_pcm_state(pcm) == SND_PCM_STATE_DISCONNECTED);
  }

  static void Capture(const AlsaCaptureControl& control, CapturedStream& stream, snd_pcm_t* pcm,
                      const WaveFormat& format) {
    const std::size_t frameBytes = format.blockAlign;
    snd_pcm_uframes_t ringSize = 0, periodSize = 0;
    const std::size_t periodFrames = snd_pcm_get_params(pcm, &ringSize, &periodSize) == 0 && periodSize > 0
                                         ? periodSize
                                         : FramesAtRate(kPeriodFrames, format.samplesPerSec);
    const int periodMs = static_cast<int>(periodFrames * 1000 / format.samplesPerSec) + 1;
    std::vector<std::byte> chunk(periodFrames * frameBytes);
    const int pcmFds = std::max(0, snd_pcm_poll_descriptors_count(pcm));
    std::vector<pollfd> fds(static_cast<std::size_t>(pcmFds) + 1);

    // Frames read since the capture (re)started, against the time since.
    Clock::time_point started = Clock::now();
    std::uint64_t framesRead = 0;
    if (snd_pcm_start(pcm) < 0 && snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING) {
      stream.Fail();
      return;
    }
    while (!control.stop.load(std::memory_order_acquire)) {
      // No more than real time allows (and a period ahead), a period at a
      // time: a card gives no more anyway, a PCM with no clock would give
      // gigabytes, or, asked for what is due at every moment, a few frames
      // at a time without a pause.
      const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
      const double rate = format.samplesPerSec * kPacingSlack;
      const auto due = static_cast<std::uint64_t>(elapsed * rate) + periodFrames;
      if (due < framesRead + periodFrames) {
        const double untilDue = double(framesRead + periodFrames - due) / rate;
        if (!Wait(control, pcm, fds, 0, static_cast<int>(untilDue * 1000) + 1)) break;
        continue;
      }
      const std::size_t asked = periodFrames;
      // Some plugins leave part of what they return unwritten (the null
      // PCM all of it, the file plugin what its input did not have):
      // that part is silence, never the audio of an earlier read again.
      std::memset(chunk.data(), 0, asked * frameBytes);
      const snd_pcm_sframes_t n = snd_pcm_readi(pcm, chunk.data(), asked);
      if (n > 0) {
        stream.Deliver(chunk.data(), static_cast<std::size_t>(n) * frameBytes);
        framesRead += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0 || n == -EAGAIN) {
        // Nothing captured yet: wait for the card, or a period where the
        // PCM gave nothing at all (a file plugin's input at its end).
        if (!Wait(control, pcm, fds, n == 0 ? 0 : pcmFds, n == 0 ? periodMs : 100)) break;
        continue;
      }
      const int error = static_cast<int>(n);
      // An overrun (-EPIPE: the card's ring filled while this thread was
      // held up) lost audio, how much ALSA does not say; a suspend is
      // recovered too. Anything else means the device is gone.
      if (IsFatal(error) || snd_pcm_recover(pcm, error, 1) < 0 ||
          (snd_pcm_start(pcm) < 0 && snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING))
        break;
      if (error == -EPIPE) stream.Lost(0);
      started = Clock::now();
      framesRead = 0;
    }
    // Left for any other reason than a stop, the device is gone.
    if (!control.stop.load(std::memory_order_acquire)) stream.Fail();
  }

  const CaptureRequest request_;
  std::shared_ptr<AlsaCaptureControl> control_;
  bool running_ = false;
};

}  // namespace

std::optional<WaveResult> OpenAlsaCapture(std::unique_ptr<WaveInDevice>& device, const CaptureRequest& request,
                               std::string& reason) {
  if (!AlsaReady()) return std::nullopt;
  if (request.source.empty()) {
    reason = "plain ALSA has no monitor of what plays: name a capture PCM that records it (a loopback)";
    return WaveResult::NoDevice;
  }
  return OpenCaptureDevice<AlsaCaptureDevice>(device, request, reason);
}

// ALSA's own list of capture PCMs, as `arecord -L` shows it.
std::optional<std::vector<OutputDevice>> ListAlsaSources() { return AlsaPcmList("Input"); }

}  // namespace platform::audio
