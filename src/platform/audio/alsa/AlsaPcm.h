#pragma once

// What playback and capture on plain ALSA share: the encodings' names in
// alsa-lib, its error printing silenced, and its list of PCMs.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/WaveFormat.h"
#include "platform/WaveOut.h"
#include "platform/audio/alsa/AlsaLibrary.h"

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

// How setting a PCM up for a stream went.
enum class AlsaConfigured { Ok, BadFormat, Failed };

// What a stream asks of a PCM, in frames of the stream's rate.
struct AlsaStreamShape {
  std::uint32_t periodFrames = 0;
  std::uint32_t bufferFrames = 0;
  // Playback starts once a period is written; capture starts on its own.
  bool startAfterAPeriod = false;
};

// Restricts `hw` to the format's samples: interleaved, its encoding and
// channels; then to its rate, which alsa-lib may reach by resampling.
// False when the PCM cannot take them.
bool RestrictToSamples(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, const WaveFormat& format);
bool RestrictToRate(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, const WaveFormat& format);

// Sets `pcm` up for `format`'s samples (interleaved, its encoding and
// channels, its rate, which alsa-lib may reach by resampling) with the
// shape asked for or the nearest the PCM takes, waking the caller a
// period at a time. `nativeRate`: the rate the PCM runs `format`'s at
// (see NativeRate), asked before the rate is set.
AlsaConfigured ConfigureAlsaPcm(snd_pcm_t* pcm, const WaveFormat& format, const AlsaStreamShape& shape,
                                unsigned int& nativeRate);

// The rate the PCM runs `rate` at, asked of a copy of its parameters so
// nothing opened changes: with alsa-lib's resampling refused, the rate
// itself where the PCM takes it, else the nearest it does (which alsa-lib's
// plug resamples to or from). 0 where it cannot be seen: a plugin that
// hands the audio on (a sound server's, such as the pulse plugin "default"
// is on a desktop) takes every rate and does not say what its server runs.
// (A plug in front of such a plugin cannot be told from a PCM that takes
// the rate, and is taken for one.)
unsigned int NativeRate(snd_pcm_t* pcm, const snd_pcm_hw_params_t* hw, unsigned int rate);

// Whether an error from the PCM means the device is gone.
bool IsFatal(int error);

// Whether ALSA is here (libasound loaded), with alsa-lib's errors, which
// it prints on stderr by default, silenced: the program reports a failed
// device itself. Asked before anything else of ALSA.
bool AlsaReady();

// The PCMs that can be played to (`direction` "Output") or captured from
// ("Input"): "default" first, marked the default, then those of ALSA's own
// list (as `aplay -L` and `arecord -L` show it) that open for that
// direction; nullopt when none does.
std::optional<std::vector<OutputDevice>> AlsaPcmList(const char* direction);

}  // namespace platform::audio
