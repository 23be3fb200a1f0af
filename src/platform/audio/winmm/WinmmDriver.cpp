// The system's sound output on Windows: its waveform audio (waveOut),
// device 0 being the wave mapper (Windows' default output) or the device
// chosen by name with -D.
#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/SystemWaveOut.h"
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

class WinmmWaveOutDriver final : public WaveOutDriver {
 public:
  WaveResult Probe(std::uint32_t deviceId, const WaveFormat& format) override {
    audio::winmm::NativeFormat native;
    if (deviceId != 0) return WaveResult::NoDevice;
    if (!audio::winmm::ToNativeFormat(format, native)) return WaveResult::BadFormat;
    UINT id = WAVE_MAPPER;
    if (!Resolve(id)) return WaveResult::NoDevice;
    if (waveOutGetNumDevs() == 0) return WaveResult::NoDevice;
    const MMRESULT result = waveOutOpen(nullptr, id, native.get(), 0, 0, WAVE_FORMAT_QUERY);
    if (result == MMSYSERR_NOERROR) return WaveResult::Ok;
    return result == WAVERR_BADFORMAT ? WaveResult::BadFormat : WaveResult::NoDevice;
  }

  WaveResult Open(std::unique_ptr<WaveOutDevice>& device, std::uint32_t deviceId, const WaveFormat& format,
                  AutoResetEvent& event) override {
    audio::winmm::NativeFormat native;
    if (deviceId != 0) return WaveResult::NoDevice;
    if (!audio::winmm::ToNativeFormat(format, native)) return WaveResult::BadFormat;
    UINT id = WAVE_MAPPER;
    if (!Resolve(id)) return WaveResult::NoDevice;
    auto opened = std::make_unique<audio::winmm::WinmmDevice>(event, format.blockAlign);
    const WaveResult result = opened->Open(id, native);
    if (result != WaveResult::Ok) return result;
    device = std::move(opened);
    event.Set();  // a device signals once when it is open
    return WaveResult::Ok;
  }

  std::vector<OutputDevice> ListDevices() override {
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

  std::string DeviceName(std::uint32_t deviceId) const override {
    if (deviceId != 0) return WaveOutDriver::DeviceName(deviceId);
    if (!output_.empty()) return std::string(kStackName) + " device " + output_;
    return std::string("the default output of ") + kStackName;
  }

  // Written before any worker starts (thread creation orders it).
  std::string output_;

 private:
  // The device number for the output chosen by name (the first of that
  // name), or the wave mapper; false when no device has the name.
  bool Resolve(UINT& id) const {
    id = WAVE_MAPPER;
    if (output_.empty()) return true;
    const UINT count = waveOutGetNumDevs();
    for (UINT k = 0; k < count; ++k) {
      WAVEOUTCAPSW caps{};
      if (waveOutGetDevCapsW(k, &caps, sizeof caps) == MMSYSERR_NOERROR && NameOf(caps) == output_) {
        id = k;
        return true;
      }
    }
    return false;
  }
};

WinmmWaveOutDriver& TheDriver() {
  static WinmmWaveOutDriver driver;
  return driver;
}

}  // namespace

WaveOutDriver& SystemWaveOutDriver() { return TheDriver(); }

void SelectSystemOutput(const std::string& name) { TheDriver().output_ = name; }

}  // namespace platform
