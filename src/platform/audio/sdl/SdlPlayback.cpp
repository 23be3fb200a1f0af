// The output where no backend of the system's own is built (macOS, or a
// Linux build told to take SDL): SDL2's default device, or the device
// chosen by name.
#include "platform/SoundDriver.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/QueuedDevice.h"

namespace platform {

namespace {

// Frames SDL asks for per callback. SDL's PulseAudio backend keeps only
// about one period in the server, so this is also the margin its audio
// thread has against being scheduled late: 2048 frames at 44100 Hz (46 ms)
// rides out a busy desktop, and still adds little to the two queued 186 ms
// buffers. At other rates the power of two nearest the same time (SDL
// wants a power of two): 2048 at 48000, 4096 at 88200 and 96000, 8192 at
// 176400 and 192000.
constexpr std::uint32_t kDevicePeriodFramesAt44100 = 2048;

Uint16 DevicePeriodFrames(std::uint32_t rate) {
  const double wanted = double(kDevicePeriodFramesAt44100) * rate / 44100.0;
  std::uint32_t frames = 256;
  while (frames < 32768 && frames * 1.5 < wanted) frames *= 2;
  return static_cast<Uint16>(frames);
}

// SDL's names for the encodings; it has no packed 24-bit samples.
std::optional<SDL_AudioFormat> SdlFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return AUDIO_S16LSB;
    case SampleEncoding::S32: return AUDIO_S32LSB;
    case SampleEncoding::F32: return AUDIO_F32LSB;
    case SampleEncoding::S24: return std::nullopt;
  }
  return std::nullopt;
}

// SDL's global audio state (initialising the subsystem, opening and closing
// devices) is not thread-safe; the window probes while a worker may open or
// close. Calls on an already open device need no lock.
std::mutex& SdlGlobalMutex() {
  static std::mutex mutex;
  return mutex;
}

// One reference on SDL, taken with SdlGlobalMutex held. SDL is shut down
// completely with the last reference (the program uses it for nothing but
// audio), so the next open looks for a sound server afresh (one that was
// restarted is found again) and nothing of SDL's outlives its use.
class SdlAudioSubsystem {
 public:
  SdlAudioSubsystem() {
    if (references_ == 0) {
      // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads.
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Signal generator");
      SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Test signal");
    }
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (ok_) {
      ++references_;
    } else if (references_ == 0) {
      SDL_Quit();
    }
  }
  ~SdlAudioSubsystem() {
    if (!ok_) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (--references_ == 0) SDL_Quit();
  }
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  static inline int references_ = 0;  // guarded by SdlGlobalMutex
  bool ok_ = false;
};

bool ToSdlSpec(const WaveFormat& format, SDL_AudioSpec& spec) {
  SampleEncoding encoding;
  if (!EncodingOf(format, encoding) || format.channels < 1 || format.channels > 8 ||
      format.samplesPerSec == 0 ||
      format.blockAlign != format.channels * format.bitsPerSample / 8 ||
      format.avgBytesPerSec != format.blockAlign * format.samplesPerSec) {
    return false;
  }
  const std::optional<SDL_AudioFormat> sdlFormat = SdlFormat(encoding);
  if (!sdlFormat) return false;
  SDL_zero(spec);
  spec.freq = static_cast<int>(format.samplesPerSec);
  spec.format = *sdlFormat;
  spec.channels = static_cast<Uint8>(format.channels);
  spec.samples = DevicePeriodFrames(format.samplesPerSec);
  return true;
}

class SdlWaveOutDevice final : public audio::QueuedDevice {
 public:
  SdlWaveOutDevice(AutoResetEvent& event, std::uint16_t blockAlign) : QueuedDevice(event, blockAlign) {}
  ~SdlWaveOutDevice() override { Close(); }

  // With SdlGlobalMutex held; `name` null for the default device.
  WaveResult Open(SDL_AudioSpec spec, const char* name) {
    subsystem_.emplace();
    if (*subsystem_) {
      spec.callback = &SdlWaveOutDevice::Callback;
      spec.userdata = this;
      SDL_AudioSpec have;
      // Opened paused, exactly in the format asked for.
      id_ = SDL_OpenAudioDevice(name, 0, &spec, &have, 0);
    }
    if (id_ == 0) subsystem_.reset();
    return id_ != 0 ? WaveResult::Ok : WaveResult::NoDevice;
  }

  WaveResult Reset() override {
    if (id_ == 0) return WaveResult::NotOpen;
    // SDL's device lock keeps the callback out while the queue is emptied.
    SDL_LockAudioDevice(id_);
    MarkAllDone();
    SDL_UnlockAudioDevice(id_);
    SDL_PauseAudioDevice(id_, 1);
    paused_ = true;
    return WaveResult::Ok;
  }

  WaveResult Close() override {
    if (id_ == 0) return WaveResult::NotOpen;
    std::lock_guard lock(SdlGlobalMutex());
    SDL_CloseAudioDevice(id_);  // joins SDL's audio thread
    id_ = 0;
    subsystem_.reset();
    return WaveResult::Ok;
  }

 protected:
  // Opened paused: start once there is something to play, so the stream
  // does not begin with a period of silence.
  void Queued() override {
    if (paused_) {
      SDL_PauseAudioDevice(id_, 0);
      paused_ = false;
    }
  }

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int length) {
    static_cast<SdlWaveOutDevice*>(self)->Fill(stream, static_cast<std::size_t>(length));
  }

  // Runs on SDL's audio thread: copies from the queued buffers and plays
  // silence when nothing is queued. No allocation, no lock, no wait.
  void Fill(Uint8* stream, std::size_t length) {
    const std::size_t taken = Take(reinterpret_cast<std::byte*>(stream), length);
    if (taken < length) std::memset(stream + taken, 0, length - taken);
    // SDL keeps calling a device it has lost at real-time pace and drops
    // what it gets.
    if (!Failed() && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED) Fail("the device stopped");
  }

  std::optional<SdlAudioSubsystem> subsystem_;
  SDL_AudioDeviceID id_ = 0;
  bool paused_ = true;
};

class SdlSoundDriver final : public SoundDriver {
 public:
  WaveResult Probe(const std::string& output, const WaveFormat& format) override {
    SDL_AudioSpec spec;
    if (!ToSdlSpec(format, spec)) return WaveResult::BadFormat;
    // A list of device names proves nothing (ALSA lists "default" with no
    // card and no server): open the default device briefly instead.
    std::lock_guard lock(SdlGlobalMutex());
    SdlAudioSubsystem subsystem;
    if (!subsystem) return WaveResult::NoDevice;
    spec.callback = &SilenceCallback;
    SDL_AudioSpec have;
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(Name(output), 0, &spec, &have, 0);
    if (id == 0) return WaveResult::NoDevice;
    SDL_CloseAudioDevice(id);
    return WaveResult::Ok;
  }

  WaveResult OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const std::string& output,
                          const WaveFormat& format, AutoResetEvent& event) override {
    SDL_AudioSpec spec;
    if (!ToSdlSpec(format, spec)) return WaveResult::BadFormat;
    std::unique_ptr<SdlWaveOutDevice> opened;
    {
      std::lock_guard lock(SdlGlobalMutex());
      opened = std::make_unique<SdlWaveOutDevice>(event, format.blockAlign);
      const WaveResult result = opened->Open(spec, Name(output));
      if (result != WaveResult::Ok) return result;
    }
    device = std::move(opened);
    event.Set();  // a device signals once when it is open
    return WaveResult::Ok;
  }

  std::vector<OutputDevice> ListOutputs() override {
    std::lock_guard lock(SdlGlobalMutex());
    SdlAudioSubsystem subsystem;
    std::vector<OutputDevice> devices;
    if (!subsystem) return devices;
    std::string defaultName;
#if SDL_VERSION_ATLEAST(2, 24, 0)
    char* name = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name != nullptr) {
      defaultName = name;
      SDL_free(name);
    }
#endif
    const int count = SDL_GetNumAudioDevices(0);
    for (int k = 0; k < count; ++k) {
      if (const char* name = SDL_GetAudioDeviceName(k, 0)) {
        OutputDevice device;
        device.name = name;
        device.isDefault = defaultName.empty() ? k == 0 : defaultName == name;
        device.stack = "SDL";
        devices.push_back(std::move(device));
      }
    }
    return devices;
  }

 private:
  static const char* Name(const std::string& output) { return output.empty() ? nullptr : output.c_str(); }

  static void SDLCALL SilenceCallback(void*, Uint8* stream, int length) {
    std::memset(stream, 0, static_cast<std::size_t>(length));
  }
};

}  // namespace

SoundDriver& SystemSoundDriver() {
  static SdlSoundDriver driver;
  return driver;
}

}  // namespace platform
