/*
 * Translates between sample encodings and wave format descriptions, and passes playback calls on
 * to a device of the current sound driver. Probing, naming and listing outputs ask the driver
 * directly and need no open device. Open hands device_ to the driver to fill; from then until
 * Close, the buffer calls are forwarded to that device, and without one they answer NotOpen.
 */
#include "platform/WaveOut.h"

#include "platform/SoundDriver.h"

namespace platform {

const char* Describe(WaveResult result) {
  switch (result) {
    case WaveResult::Ok: return "ok";
    case WaveResult::NoDevice: return "no output device";
    case WaveResult::BadFormat: return "format refused";
    case WaveResult::BadHeader: return "bad buffer";
    case WaveResult::NotPrepared: return "buffer not prepared";
    case WaveResult::StillPlaying: return "buffer still queued";
    case WaveResult::QueueFull: return "queue full";
    case WaveResult::DeviceFailed: return "device failed";
    case WaveResult::NotOpen: return "device not open";
  }
  // Reached only by a value outside the enumerators, such as a cast integer, so the caller still
  // gets a printable string.
  return "unknown result";
}

WaveFormat PcmFormat(std::uint16_t channels, std::uint32_t samplesPerSec, SampleEncoding encoding) {
  WaveFormat format;
  format.formatTag = encoding == SampleEncoding::F32 ? kWaveFormatIeeeFloat : kWaveFormatPcm;
  format.channels = channels;
  format.samplesPerSec = samplesPerSec;
  format.bitsPerSample = encoding == SampleEncoding::S16 ? 16 : encoding == SampleEncoding::S24 ? 24 : 32;
  // A block is one frame across all channels: 24-bit stereo gives 24 / 8 * 2 = 6 bytes, which at
  // 44100 Hz makes 264600 bytes a second.
  format.blockAlign = static_cast<std::uint16_t>(format.bitsPerSample / 8 * format.channels);
  format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
  format.cbSize = 0;
  return format;
}

// Undoes PcmFormat's choice of tag and width, looking at nothing else in the format. On false,
// `encoding` keeps the value the caller gave it.
bool EncodingOf(const WaveFormat& format, SampleEncoding& encoding) {
  if (format.formatTag == kWaveFormatIeeeFloat && format.bitsPerSample == 32) {
    encoding = SampleEncoding::F32;
    return true;
  }
  if (format.formatTag != kWaveFormatPcm) return false;
  switch (format.bitsPerSample) {
    case 16: encoding = SampleEncoding::S16; return true;
    case 24: encoding = SampleEncoding::S24; return true;
    case 32: encoding = SampleEncoding::S32; return true;
  }
  return false;
}

// Tells whether each sample value of `given` survives unchanged in `played`. The relation has a
// direction: S24 holds S16, but S16 does not hold S24.
bool Holds(SampleEncoding played, SampleEncoding given) {
  if (played == given) return true;
  switch (played) {
    case SampleEncoding::S16: return false;
    case SampleEncoding::S24: return given == SampleEncoding::S16;
    case SampleEncoding::S32: return given == SampleEncoding::S16 || given == SampleEncoding::S24;
    // A 32-bit float has 24 significant bits, enough for S16 and S24 but not S32: 16777217 (2^24 +
    // 1) would be rounded.
    case SampleEncoding::F32: return given == SampleEncoding::S16 || given == SampleEncoding::S24;
  }
  return false;
}

const char* EncodingName(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return "s16";
    case SampleEncoding::S24: return "s24";
    case SampleEncoding::S32: return "s32";
    case SampleEncoding::F32: return "f32";
  }
  return "?";
}

WaveResult WaveOutProbe(const std::string& output, const WaveFormat& format) {
  return CurrentSoundDriver().Probe(output, format);
}

std::string OutputDeviceName(const std::string& output) { return CurrentSoundDriver().OutputName(output); }

std::vector<OutputDevice> ListOutputDevices() { return CurrentSoundDriver().ListOutputs(); }

WaveResult WaveOut::Open(const std::string& output, const WaveFormat& format, AutoResetEvent& event) {
  // An object holds one device at a time, so an earlier one is released before the driver is asked
  // for the next. NotOpen from this call just means there was none.
  Close();
  return CurrentSoundDriver().OpenPlayback(device_, output, format, event);
}

WaveResult WaveOut::PrepareHeader(WaveHeader& header) {
  return device_ ? device_->PrepareHeader(header) : WaveResult::NotOpen;
}

WaveResult WaveOut::Write(WaveHeader& header) {
  return device_ ? device_->Write(header) : WaveResult::NotOpen;
}

WaveResult WaveOut::Reset() { return device_ ? device_->Reset() : WaveResult::NotOpen; }

WaveResult WaveOut::UnprepareHeader(WaveHeader& header) {
  return device_ ? device_->UnprepareHeader(header) : WaveResult::NotOpen;
}

WaveResult WaveOut::Close() {
  if (!device_) return WaveResult::NotOpen;
  const WaveResult result = device_->Close();
  // The device is given up even when its Close reports an error, so a second Close, such as the
  // destructor's, finds nothing and returns NotOpen.
  device_.reset();
  return result;
}

}  // namespace platform
