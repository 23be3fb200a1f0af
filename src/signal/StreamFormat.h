#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "signal/BlockFormat.h"

// How samples are written: signed 16-bit (the window's own), signed 24-bit
// packed in three bytes, signed 32-bit, or 32-bit float with full scale at
// +/-1.0; little-endian, left then right.
enum class SampleFormat : std::int32_t { S16, S24, S32, F32 };

// The rate and sample format of a stream. The level keeps its meaning in
// 16-bit units at every format: a sine's peak is level, level * 2^8,
// level * 2^16 or level / 32768.
struct StreamFormat {
  std::int32_t rate = kSampleRate;
  SampleFormat sample = SampleFormat::S16;

  friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

// The rates the program plays and renders.
inline constexpr std::int32_t kSupportedRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
bool IsSupportedRate(std::int32_t rate);

// "s16", "s24", "s32", "f32", as the command line names them.
const char* SampleFormatName(SampleFormat format);
std::optional<SampleFormat> SampleFormatNamed(std::string_view name);

// Bytes of one sample in a stream, and of one sample in a channel block
// while it is made: 2 for s16, 4 for the rest (s24 is made in 32 bits).
std::size_t StreamSampleBytes(SampleFormat format);
std::size_t ChannelSampleBytes(SampleFormat format);

// A block keeps the duration it has at 44100 Hz (8192 frames, about
// 185.76 ms) at every rate, rounded to whole frames, so that the worker's
// timing and the delay before a change is heard are the same at all rates.
std::int32_t BlockFramesAt(std::int32_t rate);

inline std::size_t FrameBytes(const StreamFormat& format) { return kChannels * StreamSampleBytes(format.sample); }
inline std::size_t BlockBytes(const StreamFormat& format) {
  return static_cast<std::size_t>(BlockFramesAt(format.rate)) * FrameBytes(format);
}
inline std::size_t ChannelBlockBytes(const StreamFormat& format) {
  return static_cast<std::size_t>(BlockFramesAt(format.rate)) * ChannelSampleBytes(format.sample);
}

// The format "Пуск" plays, 44100 Hz s16 unless the command line chose
// another. Set before any worker starts, as the channel clocks are, and
// only read while one runs.
extern StreamFormat PlayFormat;
