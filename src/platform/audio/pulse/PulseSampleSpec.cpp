/*
 * Translates between the program's sample encodings and libpulse's: one way to describe a stream
 * to the server, the other to name a sink format that would lose some of the stream's precision.
 */
#include "platform/audio/pulse/PulseSampleSpec.h"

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
  // `encoding` is read only once EncodingOf has succeeded; otherwise the invalid format makes
  // pa_sample_spec_valid reject the spec, which the probe reports as BadFormat.
  spec.format = EncodingOf(format, encoding) ? PulseFormat(encoding) : PA_SAMPLE_INVALID;
  spec.rate = format.samplesPerSec;
  spec.channels = static_cast<std::uint8_t>(format.channels);
  return spec;
}

const char* NarrowingOf(pa_sample_format_t sink, SampleEncoding given) {
  SampleEncoding played;
  switch (sink) {
    // No SampleEncoding matches these three, so they are named directly, whatever `given` is.
    case PA_SAMPLE_U8: return "u8";
    case PA_SAMPLE_ALAW: return "a-law";
    case PA_SAMPLE_ULAW: return "mu-law";
    case PA_SAMPLE_S16LE:
    // Byte order does not change which values fit, so both orders count as one encoding.
    case PA_SAMPLE_S16BE: played = SampleEncoding::S16; break;
    // 24 bits, whether packed in three bytes or padded to four.
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: played = SampleEncoding::S24; break;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE: played = SampleEncoding::S32; break;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: played = SampleEncoding::F32; break;
    default: return nullptr;  // not known, so not said
  }
  // Null also comes back for an unknown sink format, so it does not prove that every sample fits.
  return Holds(played, given) ? nullptr : EncodingName(played);
}

}  // namespace platform::audio
