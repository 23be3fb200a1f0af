/*
 * Gives ALSA playback and capture a common mapping from sample encodings to PCM formats, a way to
 * quieten the library's error output, and a list of its named PCMs. Listing installs the silent
 * handler first, since walking the hints can itself raise messages.
 */
#include "platform/audio/AlsaPcm.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::audio {

namespace {
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

snd_pcm_format_t AlsaFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::S16: return SND_PCM_FORMAT_S16_LE;
    case SampleEncoding::S24: return SND_PCM_FORMAT_S24_3LE;
    case SampleEncoding::S32: return SND_PCM_FORMAT_S32_LE;
    case SampleEncoding::F32: return SND_PCM_FORMAT_FLOAT_LE;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

void SilenceAlsaErrors() {
  static std::once_flag once;
  // The handler is global to alsa-lib, so one installation serves the whole process, and call_once
  // lets several threads ask for it at the same time.
  std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
}

std::optional<std::vector<OutputDevice>> AlsaPcmList(const char* direction) {
  SilenceAlsaErrors();
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) != 0 || hints == nullptr) return std::nullopt;
  std::vector<OutputDevice> pcms;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* description = snd_device_name_get_hint(*hint, "DESC");
    char* ioid = snd_device_name_get_hint(*hint, "IOID");
    // A hint without an IOID serves both directions, so it is kept whichever one was asked for.
    if (name != nullptr && (ioid == nullptr || std::strcmp(ioid, direction) == 0))
      pcms.push_back({name, description != nullptr ? description : ""});
    // Each hint string is a separate allocation owned by the caller; free accepts the null of an
    // absent one.
    std::free(name);
    std::free(description);
    std::free(ioid);
  }
  snd_device_name_free_hint(hints);
  if (pcms.empty()) return std::nullopt;
  return pcms;
}

}  // namespace platform::audio
