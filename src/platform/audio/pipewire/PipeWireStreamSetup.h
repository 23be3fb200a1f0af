#pragma once

// What a PipeWire stream of ours asks for, playing or capturing: the same
// period, the same properties, the same format.
#include <pipewire/properties.h>
#include <spa/param/audio/raw.h>
#include <spa/pod/builder.h>

#include <cstdint>

#include "platform/WaveFormat.h"

namespace platform::audio {

// The graph's period a stream asks for: 8192 frames at 44100 Hz (186 ms,
// the worker's block), as long at other rates. The graph runs the shortest
// period any of its clients asks for, within its largest quantum
// (default.clock.max-quantum; 2048 frames of its own rate by default,
// 46 ms at 44100), so capture asks the same as playback: less would
// shorten the playback stream's period beside it. Nothing here needs a
// short period: the worker keeps two blocks queued. A long one is what
// lets the stream ride out its threads being held up: the graph runs a
// cycle without a client that has not answered the last one by the time
// the next begins, so a period is how long the stream's threads may be
// kept from running before sound is lost (a loaded virtual machine was
// seen to hold up a real-time thread for up to 100 ms). A graph allowed
// 8192 frames gives it 186 ms.
inline constexpr std::uint32_t kPipeWirePeriodFrames = 8192;

// PipeWire's name for an encoding; S24_LE is three bytes a sample, as ours
// is (S24_32_LE would be four).
spa_audio_format SpaAudioFormat(SampleEncoding encoding);

// A stream's properties: its category ("Playback" or "Capture"), names,
// its own rate (a graph allowed to run at it then plays or captures it
// untouched; one at another rate resamples) and the period above.
pw_properties* StreamProperties(const char* category, const char* mediaName, const char* nodeName,
                                const WaveFormat& format);

// The format the stream offers, built into `builder`: the encoding at the
// format's rate, FL/FR for two channels, MONO for one, else unpositioned.
const spa_pod* StreamFormatParam(spa_pod_builder& builder, SampleEncoding encoding, const WaveFormat& format);

}  // namespace platform::audio
