/*
 * Maps four sample encodings to SPA's little-endian formats; a value that matches no case falls
 * out of the switch and yields UNKNOWN.
 */
#include "platform/audio/SpaAudioFormat.h"

namespace platform::audio {

spa_audio_format SpaAudioFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return SPA_AUDIO_FORMAT_S16_LE;
    case SampleEncoding::S24: return SPA_AUDIO_FORMAT_S24_LE;
    case SampleEncoding::S32: return SPA_AUDIO_FORMAT_S32_LE;
    case SampleEncoding::F32: return SPA_AUDIO_FORMAT_F32_LE;
  }
  return SPA_AUDIO_FORMAT_UNKNOWN;
}

}  // namespace platform::audio
