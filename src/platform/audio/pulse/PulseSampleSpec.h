#pragma once

#include <pulse/sample.h>

#include "platform/WaveFormat.h"

namespace platform::audio {

// The server's sample spec for a format (S24 is three bytes a sample);
// one libpulse does not take (too many channels, a rate past its limit,
// no encoding of ours) is not valid by pa_sample_spec_valid.
pa_sample_spec PulseSampleSpec(const WaveFormat& format);

// The sample format a sink in `sink` plays a stream of `given` in, by name
// ("s16"), where it cannot hold every sample of it; null where it can.
const char* NarrowingOf(pa_sample_format_t sink, SampleEncoding given);

}  // namespace platform::audio
