/*
 * Turns a wave format into libpulse's sample spec; a format without a usable encoding still yields
 * a spec, marked PA_SAMPLE_INVALID, which pa_sample_spec_valid rejects.
 */
#include "platform/audio/PulseSampleSpec.h"

#include <cstdint>

namespace platform::audio {

namespace {
pa_sample_format_t PulseFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return PA_SAMPLE_S16LE;
    case SampleEncoding::S24: return PA_SAMPLE_S24LE;
    case SampleEncoding::S32: return PA_SAMPLE_S32LE;
    case SampleEncoding::F32: return PA_SAMPLE_FLOAT32LE;
  }
  return PA_SAMPLE_INVALID;
}
}  // namespace

pa_sample_spec PulseSampleSpec(const WaveFormat& format) {
  pa_sample_spec spec{};
  SampleEncoding encoding;
  // `encoding` starts uninitialised, so it is read only once EncodingOf has returned true.
  spec.format = EncodingOf(format, encoding) ? PulseFormat(encoding) : PA_SAMPLE_INVALID;
  spec.rate = format.samplesPerSec;
  spec.channels = static_cast<std::uint8_t>(format.channels);
  return spec;
}

}  // namespace platform::audio
