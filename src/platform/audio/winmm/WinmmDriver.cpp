// The system's sound output on Windows: its waveform audio (waveOut),
// device 0 being the wave mapper (Windows' default output) or the device
// chosen by name with -D.
#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/SoundDriver.h"
#include "platform/audio/winmm/WinmmDevice.h"
#include "platform/audio/winmm/WinmmFormat.h"

#ifndef DRVM_MAPPER_PREFERRED_GET
#define DRVM_MAPPER_PREFERRED_GET (0x2000 + 21)
#endif

namespace platform {

namespace {

using audio::winmm::kStackName;

// A device's name as Windows gives it (at most 31 characters), in UTF-8.
std::string NameOf(const WAVEOUTCAPSW& caps) {
  const std::wstring wide(caps.szPname);
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string name(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(), n, nullptr, nullptr);
  return name;
}

// The device the wave mapper plays to, where Windows says; else none.
UINT PreferredDevice() {
  DWORD preferred = WAVE_MAPPER, flags = 0;
  if (waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(WAVE_MAPPER)), DRVM_MAPPER_PREFERRED_GET,
                     reinterpret_cast<DWORD_PTR>(&preferred), reinterpret_cast<DWORD_PTR>(&flags)) != MMSYSERR_NOERROR)
    return WAVE_MAPPER;
  return preferred;
}

class WinmmSoundDriver final : public SoundDriver {
 public:
  WaveResult Probe(const std::string& output, const WaveFormat& format) override {
    audio::winmm::NativeFormat native;
    if (!audio::winmm::ToNativeFormat(format, native)) return WaveResult::BadFormat;
    UINT id = WAVE_MAPPER;
    if (!Resolve(output, id)) return WaveResult::NoDevice;
    if (waveOutGetNumDevs() == 0) return WaveResult::NoDevice;
    const MMRESULT result = waveOutOpen(nullptr, id, native.get(), 0, 0, WAVE_FORMAT_QUERY);
    if (result == MMSYSERR_NOERROR) return WaveResult::Ok;
    return result == WAVERR_BADFORMAT ? WaveResult::BadFormat : WaveResult::NoDevice;
  }

  WaveResult OpenPlayback(std::unique_ptr<WaveOutDevice>& device, const std::string& output,
                          const WaveFormat& format, AutoResetEvent& event) override {
    audio::winmm::NativeFormat native;
    if (!audio::winmm::ToNativeFormat(format, native)) return WaveResult::BadFormat;
    UINT id = WAVE_MAPPER;
    if (!Resolve(output, id)) return WaveResult::NoDevice;
    auto opened = std::make_unique<audio::winmm::WinmmDevice>(event, format.blockAlign);
    const WaveResult result = opened->Open(id, native);
    if (result != WaveResult::Ok) return result;
    device = std::move(opened);
    event.Set();  // a device signals once when it is open
    return WaveResult::Ok;
  }

  std::vector<OutputDevice> ListOutputs() override {
    std::vector<OutputDevice> devices;
    const UINT count = waveOutGetNumDevs();
    const UINT preferred = PreferredDevice();
    for (UINT id = 0; id < count; ++id) {
      WAVEOUTCAPSW caps{};
      if (waveOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
      OutputDevice device;
      device.name = NameOf(caps);
      device.description = std::to_string(caps.wChannels) + (caps.wChannels == 1 ? " channel" : " channels");
      device.isDefault = preferred == WAVE_MAPPER ? id == 0 : id == preferred;
      device.stack = kStackName;
      devices.push_back(std::move(device));
    }
    return devices;
  }

  std::string OutputName(const std::string& output) const override {
    if (!output.empty()) return std::string(kStackName) + " device " + output;
    return std::string("the default output of ") + kStackName;
  }

 private:
  // The device number for the output chosen by name (the first of that
  // name), or the wave mapper; false when no device has the name.
  static bool Resolve(const std::string& output, UINT& id) {
    id = WAVE_MAPPER;
    if (output.empty()) return true;
    const UINT count = waveOutGetNumDevs();
    for (UINT k = 0; k < count; ++k) {
      WAVEOUTCAPSW caps{};
      if (waveOutGetDevCapsW(k, &caps, sizeof caps) == MMSYSERR_NOERROR && NameOf(caps) == output) {
        id = k;
        return true;
      }
    }
    return false;
  }
};

}  // namespace

SoundDriver& SystemSoundDriver() {
  static WinmmSoundDriver driver;
  return driver;
}

}  // namespace platform
