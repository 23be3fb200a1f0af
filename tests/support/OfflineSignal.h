#pragma once

// What the program should have played, synthesised offline with the same
// routines, and helpers to find it in a recording.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "signal/StreamFormat.h"

namespace testsupport {

struct ChannelSettings {
  std::int32_t kind, frequency, level;
};

struct StereoSettings {
  ChannelSettings left, right;
};

// Successive output buffers from clocks at zero; `settingsOf(block)` gives
// the settings each block was synthesised with.
std::vector<std::int16_t> OfflineStream(std::size_t blocks,
                                        const std::function<StereoSettings(std::size_t)>& settingsOf);
inline std::vector<std::int16_t> OfflineStream(std::size_t blocks, const StereoSettings& settings) {
  return OfflineStream(blocks, [&](std::size_t) { return settings; });
}

// `frames` frames of the stream in `format` as bytes, made block by block
// from clocks at zero by the plain loop, whatever path the program
// itself takes.
std::vector<std::uint8_t> PlainStreamBytes(const StreamFormat& format, std::size_t frames,
                                           const StereoSettings& settings);

// Index of the first frame (pair of samples) that is not silent, or npos.
std::size_t FirstSoundingFrame(const std::vector<std::int16_t>& samples, std::size_t from = 0);
std::size_t LastSoundingFrame(const std::vector<std::int16_t>& samples);

// How many whole blocks a recording holds from frame `start` on.
std::size_t WholeBlocksFrom(const std::vector<std::int16_t>& recorded, std::size_t start);

// Frames from `start` that differ from `expected` (compared as far as both go).
std::size_t DifferingFrames(const std::vector<std::int16_t>& recorded, std::size_t start,
                            const std::vector<std::int16_t>& expected,
                            std::size_t* firstDifference = nullptr);

// After a difference at frame `at`, how far the recording is shifted
// against `expected` where they agree again: positive when frames were
// inserted (as by an underrun), negative when frames were lost; 0 when no
// shift within `range` frames explains it.
long ShiftAfter(const std::vector<std::int16_t>& recorded, std::size_t start,
                const std::vector<std::int16_t>& expected, std::size_t at, long range = 44100);

inline constexpr std::size_t kNotFound = std::string::npos;

}  // namespace testsupport
