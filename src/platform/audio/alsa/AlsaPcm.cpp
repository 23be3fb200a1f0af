#include "platform/audio/alsa/AlsaPcm.h"

#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::audio {

namespace {
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

constexpr const char* kDefaultPcm = "default";

// How long the whole list may take to try its PCMs: each is opened and
// closed at once, which takes milliseconds, but a plugin may wait for a
// server that is frozen.
constexpr std::chrono::milliseconds kListTimeout{2000};

// "default", then ALSA's hints for `direction`: every PCM its
// configuration describes, with those for both directions. "default" is
// what playback plays to when none is named; capture has no default on
// plain ALSA (there is no monitor to fall back on).
std::vector<OutputDevice> Hints(const char* direction) {
  const bool playback = std::strcmp(direction, "Output") == 0;
  std::vector<OutputDevice> pcms{{kDefaultPcm, "Default ALSA device", playback, {}}};
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) != 0 || hints == nullptr) return pcms;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* description = snd_device_name_get_hint(*hint, "DESC");
    char* ioid = snd_device_name_get_hint(*hint, "IOID");
    if (name != nullptr && (ioid == nullptr || std::strcmp(ioid, direction) == 0)) {
      std::string text = description != nullptr ? description : "";
      // A description of several lines reads as one.
      for (char& c : text)
        if (c == '\n') c = ' ';
      if (std::strcmp(name, kDefaultPcm) == 0) {
        if (!text.empty()) pcms.front().description = text;
      }
      else
        pcms.push_back({name, text, false, {}});
    }
    std::free(name);
    std::free(description);
    std::free(ioid);
  }
  snd_device_name_free_hint(hints);
  return pcms;
}

// What the thread trying the PCMs and the caller waiting for it share; the
// thread keeps it alive, so a thread left in a stuck plugin outlives no
// one's memory.
struct Trial {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<OutputDevice> opened;
  bool finished = false;
};

}  // namespace

namespace {

// The encoding of ours an ALSA format holds the samples of, where it is one.
std::optional<SampleEncoding> EncodingOfAlsa(snd_pcm_format_t format) {
  switch (format) {
    case SND_PCM_FORMAT_S16_LE:
    case SND_PCM_FORMAT_S16_BE: return SampleEncoding::S16;
    // 24 bits, packed in three bytes or padded to four.
    case SND_PCM_FORMAT_S24_3LE:
    case SND_PCM_FORMAT_S24_3BE:
    case SND_PCM_FORMAT_S24_LE:
    case SND_PCM_FORMAT_S24_BE: return SampleEncoding::S24;
    case SND_PCM_FORMAT_S32_LE:
    case SND_PCM_FORMAT_S32_BE: return SampleEncoding::S32;
    case SND_PCM_FORMAT_FLOAT_LE:
    case SND_PCM_FORMAT_FLOAT_BE: return SampleEncoding::F32;
    default: return std::nullopt;
  }
}

}  // namespace

const char* PlugNarrowing(const char* name, const WaveFormat& format) {
  SampleEncoding given;
  if (!EncodingOf(format, given)) return nullptr;
  // With its format conversion turned off, a plug takes only what its
  // slave takes.
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_FORMAT) != 0)
    return nullptr;
  const char* narrowed = nullptr;
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_type(pcm) == SND_PCM_TYPE_PLUG && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
      snd_pcm_hw_params_test_format(pcm, hw, AlsaFormat(given)) != 0) {
    // The plug converts: to a format that holds ours where the slave has
    // one (the plug prefers the wider), else to its widest.
    bool held = false;
    int widest = 0;
    for (int f = 0; f <= SND_PCM_FORMAT_LAST && !held; ++f) {
      const auto candidate = static_cast<snd_pcm_format_t>(f);
      if (snd_pcm_hw_params_test_format(pcm, hw, candidate) != 0) continue;
      const std::optional<SampleEncoding> played = EncodingOfAlsa(candidate);
      if (played && Holds(*played, given)) held = true;
      if (snd_pcm_format_physical_width(candidate) > widest) {
        widest = snd_pcm_format_physical_width(candidate);
        narrowed = played ? EncodingName(*played) : snd_pcm_format_name(candidate);
      }
    }
    if (held) narrowed = nullptr;
  }
  snd_pcm_close(pcm);
  return narrowed;
}

snd_pcm_format_t AlsaFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return SND_PCM_FORMAT_S16_LE;
    case SampleEncoding::S24: return SND_PCM_FORMAT_S24_3LE;
    case SampleEncoding::S32: return SND_PCM_FORMAT_S32_LE;
    case SampleEncoding::F32: return SND_PCM_FORMAT_FLOAT_LE;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

bool AlsaReady() {
  if (!Alsa().loaded) return false;
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
  return true;
}

// The hint list is every PCM the configuration describes, not what can be
// played to: libasound2-plugins alone adds rate converters (lavrate,
// samplerate, speexrate), upmix and downmix filters, and jack and oss
// plugins whose server or device is not there. No field of a hint tells a
// PCM that plays from one that is a stage in front of another (a hint
// without a card is also "pulse", "pipewire", "null" and a user's own
// definitions), so each is opened, without blocking, and closed at once:
// what opens can be played to. An open never plays anything, and the whole
// trial is bounded, since a plugin may wait on a server that is frozen.
std::optional<std::vector<OutputDevice>> AlsaPcmList(const char* direction) {
  if (!AlsaReady()) return std::nullopt;
  std::vector<OutputDevice> hints = Hints(direction);
  const snd_pcm_stream_t stream =
      std::strcmp(direction, "Input") == 0 ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  // Trying the jack plugin must not start a JACK server: the program sets
  // JACK_NO_START_SERVER as it starts, before any thread could read it.
  // Some plugins' libraries print their failures on stderr past alsa-lib's
  // error handler (libjack does, for a server that is not there): for the
  // trial, stderr goes nowhere. -L runs nothing else meanwhile.
  std::fflush(stderr);
  const int savedStderr = dup(STDERR_FILENO);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (savedStderr >= 0 && devNull >= 0) dup2(devNull, STDERR_FILENO);
  if (devNull >= 0) close(devNull);
  auto trial = std::make_shared<Trial>();
  std::thread trying([trial, hints = std::move(hints), stream] {
    for (const OutputDevice& pcm : hints) {
      snd_pcm_t* handle = nullptr;
      const bool opens = snd_pcm_open(&handle, pcm.name.c_str(), stream, SND_PCM_NONBLOCK) == 0;
      if (opens) snd_pcm_close(handle);
      const std::lock_guard<std::mutex> lock(trial->mutex);
      if (opens) trial->opened.push_back(pcm);
    }
    const std::lock_guard<std::mutex> lock(trial->mutex);
    trial->finished = true;
    trial->done.notify_all();
  });
  std::unique_lock<std::mutex> lock(trial->mutex);
  const bool finished = trial->done.wait_for(lock, kListTimeout, [&] { return trial->finished; });
  std::vector<OutputDevice> opened = trial->opened;
  lock.unlock();
  // A thread left in a stuck plugin is let go; the list has what opened.
  if (finished)
    trying.join();
  else
    trying.detach();
  if (savedStderr >= 0) {
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
  }
  if (opened.empty()) return std::nullopt;
  return opened;
}

bool IsFatal(int error) { return error == -ENODEV || error == -EBADFD || error == -EIO || error == -ENXIO; }

unsigned int NativeRate(snd_pcm_t* pcm, const snd_pcm_hw_params_t* hw, unsigned int rate) {
  const snd_pcm_type_t type = snd_pcm_type(pcm);
  if (type == SND_PCM_TYPE_IOPLUG || type == SND_PCM_TYPE_EXTPLUG) return 0;
  snd_pcm_hw_params_t* native;
  snd_pcm_hw_params_alloca(&native);
  snd_pcm_hw_params_copy(native, hw);
  int dir = 0;
  if (snd_pcm_hw_params_set_rate_resample(pcm, native, 0) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm, native, &rate, &dir) < 0)
    return 0;
  return rate;
}

bool RestrictToSamples(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, const WaveFormat& format) {
  SampleEncoding encoding;
  return EncodingOf(format, encoding) &&
         snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
         snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(encoding)) == 0 &&
         snd_pcm_hw_params_set_channels(pcm, hw, format.channels) == 0;
}

bool RestrictToRate(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, const WaveFormat& format) {
  return snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) == 0 &&
         snd_pcm_hw_params_set_rate(pcm, hw, format.samplesPerSec, 0) == 0;
}

AlsaConfigured ConfigureAlsaPcm(snd_pcm_t* pcm, const WaveFormat& format, const AlsaStreamShape& shape,
                                unsigned int& nativeRate) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return AlsaConfigured::Failed;
  if (!RestrictToSamples(pcm, hw, format)) return AlsaConfigured::BadFormat;
  nativeRate = NativeRate(pcm, hw, format.samplesPerSec);
  if (!RestrictToRate(pcm, hw, format)) return AlsaConfigured::BadFormat;
  snd_pcm_uframes_t period = shape.periodFrames, buffer = shape.bufferFrames;
  int dir = 0;
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
  snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (snd_pcm_hw_params(pcm, hw) < 0) return AlsaConfigured::Failed;
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_hw_params_get_period_size(hw, &period, &dir);
  if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_set_avail_min(pcm, sw, period) < 0 ||
      (shape.startAfterAPeriod && snd_pcm_sw_params_set_start_threshold(pcm, sw, period) < 0) ||
      snd_pcm_sw_params(pcm, sw) < 0)
    return AlsaConfigured::Failed;
  return AlsaConfigured::Ok;
}

}  // namespace platform::audio
