/*
 * Builds what a stream gives PipeWire: the property list when it is created and the format offer
 * when it connects, with no state kept between calls.
 */
#include "platform/audio/pipewire/PipeWireStreamSetup.h"

#include <cstdio>

#include "platform/audio/Backend.h"
#include "platform/audio/pipewire/PipeWireHeaders.h"

namespace platform::audio {

spa_audio_format SpaAudioFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return SPA_AUDIO_FORMAT_S16_LE;
    case SampleEncoding::S24: return SPA_AUDIO_FORMAT_S24_LE;
    case SampleEncoding::S32: return SPA_AUDIO_FORMAT_S32_LE;
    case SampleEncoding::F32: return SPA_AUDIO_FORMAT_F32_LE;
  }
  // Reached by a value no case names; with no default label, compilers can warn of an enumerator
  // left out above.
  return SPA_AUDIO_FORMAT_UNKNOWN;
}

pw_properties* StreamProperties(const char* category, const char* mediaName, const char* nodeName,
                                const WaveFormat& format) {
  char rate[32], latency[32];
  std::snprintf(rate, sizeof rate, "1/%u", format.samplesPerSec);
  // Frames over rate, so the fraction is a time: 8192/44100 at 44100 Hz, 16384/88200 at twice
  // that.
  std::snprintf(latency, sizeof latency, "%u/%u", FramesAtRate(kPipeWirePeriodFrames, format.samplesPerSec),
                format.samplesPerSec);
  // The list is read in key and value pairs up to the closing nullptr; the strings are copied, so
  // the local arrays may go.
  return pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, category, PW_KEY_MEDIA_ROLE, "Test",
                           PW_KEY_MEDIA_NAME, mediaName, PW_KEY_NODE_NAME, nodeName, PW_KEY_NODE_DESCRIPTION,
                           kApplicationName, PW_KEY_NODE_RATE, rate, PW_KEY_NODE_LATENCY, latency, nullptr);
}

const spa_pod* StreamFormatParam(spa_pod_builder& builder, SampleEncoding encoding, const WaveFormat& format) {
  spa_audio_info_raw info{};
  info.format = SpaAudioFormat(encoding);
  info.rate = format.samplesPerSec;
  info.channels = format.channels;
  if (format.channels == 2) {
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
  } else if (format.channels == 1) {
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  } else {
    // With three channels, say, the positions stay zeroed and this flag tells PipeWire not to read
    // them.
    info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
  }
  // The pod lies in the builder's buffer, which must outlive the connect call.
  return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

}  // namespace platform::audio
