#pragma once

// What playback and capture on plain ALSA share: the encodings' names in
// alsa-lib, its error printing silenced, and its list of PCMs.
#include <alsa/asoundlib.h>

#include <optional>
#include <vector>

#include "platform/WaveFormat.h"
#include "platform/WaveOut.h"

namespace platform::audio {

// S24 is three bytes a sample (S24_3LE), not S24_LE's four.
snd_pcm_format_t AlsaFormat(SampleEncoding encoding);

// Where the PCM named `name` is a plug that converts `format`'s samples to
// a format that cannot hold them all (a plug before a 16-bit card given
// s24): that format's name ("s16"), a string that lives as long as the
// program; null where the samples reach the slave unchanged, or where it
// cannot be seen. Asked of a second handle opened for the question, so it
// is asked before the PCM is opened to play (a card opens once).
const char* PlugNarrowing(const char* name, const WaveFormat& format);

// alsa-lib prints its errors on stderr by default; the program reports a
// failed device itself.
void SilenceAlsaErrors();

// The PCMs that can be played to (`direction` "Output") or captured from
// ("Input"): "default" first, marked the default, then those of ALSA's own
// list (as `aplay -L` and `arecord -L` show it) that open for that
// direction; nullopt when none does.
std::optional<std::vector<OutputDevice>> AlsaPcmList(const char* direction);

}  // namespace platform::audio
