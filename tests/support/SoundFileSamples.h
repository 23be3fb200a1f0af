#pragma once

// A rendered stream's samples as numbers, from its bytes or from a sound
// file read with libsndfile, in one shape so the two can be compared: the
// sample in the top bits of an int for the integer formats (as libsndfile
// reads them), the float's bits for f32. For tests that link libsndfile.
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "signal/StreamFormat.h"

namespace testsupport {

// Decoded from the stream's little-endian bytes.
inline std::vector<std::int32_t> DecodeStream(const StreamFormat& format, const std::vector<std::uint8_t>& bytes) {
  const std::size_t width = FrameBytes(format) / 2;
  std::vector<std::int32_t> samples(bytes.size() / width);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < width; ++b) v |= std::uint32_t(bytes[i * width + b]) << (8 * b);
    samples[i] = static_cast<std::int32_t>(v << (32 - 8 * width));
  }
  return samples;
}

// Read from a sound file; `info` says what libsndfile found.
inline std::vector<std::int32_t> ReadSamples(const std::filesystem::path& path, SF_INFO& info) {
  info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<std::int32_t> samples(static_cast<std::size_t>(info.frames * info.channels));
  if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
    std::vector<float> floats(samples.size());
    sf_readf_float(file, floats.data(), info.frames);
    std::memcpy(samples.data(), floats.data(), floats.size() * sizeof(float));
  } else {
    sf_readf_int(file, samples.data(), info.frames);
  }
  sf_close(file);
  return samples;
}

}  // namespace testsupport
