#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/StreamFormat.h"
#include "signal/SynthesiseBlock.h"

namespace render {

// The stream as the worker makes it: block after block from clocks at
// zero, handed to `sink` as the device would get it (interleaved frames in
// the stream's format), frame count by frame count, `frames` of them or
// without end; false when the sink fails or `interrupted()` says a stop
// came (asked before each block).
template <class Interrupted, class Sink>
bool Synthesise(const StreamFormat& format, std::optional<std::int64_t> frames, Interrupted&& interrupted,
                Sink&& sink) {
  const std::int32_t blockFrames = BlockFramesAt(format.rate);
  const std::int64_t total = frames.value_or(std::numeric_limits<std::int64_t>::max());
  // 32-bit words, so that every sample format's blocks are aligned for it.
  const auto words = [](std::size_t bytes) { return (bytes + 3) / 4; };
  std::vector<std::uint32_t> left(words(ChannelBlockBytes(format))), right(left.size());
  std::vector<std::uint32_t> stereo(words(BlockBytes(format)));
  Ltime = 0.0;
  Rtime = 0.0;
  for (std::int64_t done = 0; done < total; done += std::min<std::int64_t>(blockFrames, total - done)) {
    if (interrupted()) return false;
    SynthesiseBlock(format, reinterpret_cast<std::byte*>(stereo.data()), left.data(), right.data());
    const std::int64_t n = std::min<std::int64_t>(blockFrames, total - done);
    if (!sink(reinterpret_cast<const std::byte*>(stereo.data()), n)) return false;
  }
  return !interrupted();
}

// Writes interleaved stream frames through libsndfile, which takes 16-bit
// samples as shorts, wider ones as ints with the sample in the top bits,
// and floats as floats; no value is scaled or clipped on the way.
class SndfileFrames {
 public:
  SndfileFrames(SNDFILE* file, SampleFormat format, std::int32_t blockFrames)
      : file_(file), format_(format), wide_(format == SampleFormat::S24 ? 2 * std::size_t(blockFrames) : 0) {}

  bool Write(const std::byte* frames, std::int64_t n) {
    switch (format_) {
      case SampleFormat::S16: return sf_writef_short(file_, reinterpret_cast<const short*>(frames), n) == n;
      case SampleFormat::S32: return sf_writef_int(file_, reinterpret_cast<const int*>(frames), n) == n;
      case SampleFormat::F32: return sf_writef_float(file_, reinterpret_cast<const float*>(frames), n) == n;
      case SampleFormat::S24:
        for (std::int64_t k = 0; k < 2 * n; ++k) {
          const auto* p = reinterpret_cast<const std::uint8_t*>(frames) + 3 * k;
          wide_[static_cast<std::size_t>(k)] =
              static_cast<int>(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
        }
        return sf_writef_int(file_, wide_.data(), n) == n;
    }
    return false;
  }

 private:
  SNDFILE* const file_;
  const SampleFormat format_;
  std::vector<int> wide_;
};

// libsndfile's text for an error, with a system error said as the system
// says it.
inline std::string SndfileError(SNDFILE* file) {
  std::string text = sf_strerror(file);
  const std::string prefix = "System error : ";
  if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace render
