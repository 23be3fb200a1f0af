/*
 * Turns the program's wave format into the structure waveOutOpen reads. A format that
 * IsPlayablePcm refuses leaves the caller's structure untouched; the others share one set of
 * copied figures, then go out as plain PCM or with the extensible part filled in.
 */
#include "platform/audio/winmm/WinmmFormat.h"

#include "platform/audio/Backend.h"

namespace platform::audio::winmm {

namespace {

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT, spelt out so that no GUID
// library is needed: the format tag in the first word, then the fixed tail.
constexpr GUID SubtypeOf(WORD tag) {
  return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

}  // namespace

bool ToNativeFormat(const WaveFormat& format, NativeFormat& native) {
  if (!IsPlayablePcm(format)) return false;
  native = {};
  WAVEFORMATEX& plain = native.extensible.Format;
  plain.nChannels = format.channels;
  plain.nSamplesPerSec = format.samplesPerSec;
  plain.nAvgBytesPerSec = format.avgBytesPerSec;
  plain.nBlockAlign = format.blockAlign;
  plain.wBitsPerSample = format.bitsPerSample;
  if (format.formatTag == kWaveFormatPcm && format.bitsPerSample == 16 && format.channels <= 2) {
    plain.wFormatTag = WAVE_FORMAT_PCM;
    plain.cbSize = 0;
    return true;
  }
  plain.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  // Counts only the bytes after the WAVEFORMATEX head: 40 - 18 = 22. The extensible fields are
  // read on the strength of this size and the tag above.
  plain.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  native.extensible.Samples.wValidBitsPerSample = format.bitsPerSample;
  // Zero names no speakers, so more than two channels go out without assigned positions.
  native.extensible.dwChannelMask = format.channels == 1   ? SPEAKER_FRONT_CENTER
                                    : format.channels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT
                                                           : 0;
  native.extensible.SubFormat =
      SubtypeOf(format.formatTag == kWaveFormatIeeeFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
  return true;
}

}  // namespace platform::audio::winmm
