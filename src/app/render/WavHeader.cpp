/*
 * Builds the bytes that go before the samples of a WAV stream. Fields are appended in stream order
 * to a little-endian byte buffer, whose vector is moved out at the end. A size test chooses
 * between plain RIFF and RF64, and both forms share one fmt chunk.
 */
#include "app/render/WavHeader.h"

#include <utility>

namespace render {
namespace {

constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

class Bytes {
 public:
  Bytes& Text(const char (&tag)[5]) {
    bytes_.insert(bytes_.end(), tag, tag + 4);
    return *this;
  }
  Bytes& Le16(std::uint32_t v) { return Le(v, 2); }
  Bytes& Le32(std::uint32_t v) { return Le(v, 4); }
  Bytes& Le64(std::uint64_t v) { return Le(v, 8); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  Bytes& Le(std::uint64_t v, int n) {
    // Lowest byte first whatever the host's order: 0x0102 in two bytes gives 02 01.
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

// The fmt chunk, whole.
void AppendFmt(Bytes& out, const StreamFormat& format) {
  const auto frameBytes = static_cast<std::uint32_t>(FrameBytes(format));
  const bool isFloat = format.sample == SampleFormat::F32;
  out.Text("fmt ")
      .Le32(16)
      .Le16(isFloat ? 3 : 1)
      .Le16(kChannels)
      .Le32(static_cast<std::uint32_t>(format.rate))
      .Le32(static_cast<std::uint32_t>(format.rate) * frameBytes)
      .Le16(frameBytes)
      .Le16(8 * frameBytes / kChannels);
}

}  // namespace

bool PastPlainWavSizes(const StreamFormat& format, std::int64_t frames) {
  // The RIFF size counts 36 header bytes besides the data, so it overflows first. With 4-byte
  // frames, 1073741814 frames (4294967256 bytes) still fit and one more does not.
  return static_cast<std::uint64_t>(frames) * FrameBytes(format) > 0xFFFFFFFFull - 36;
}

std::vector<std::uint8_t> WavHeader(const StreamFormat& format, std::optional<std::int64_t> frames,
                                    bool rf64Allowed) {
  Bytes out;
  const std::uint64_t dataBytes = frames ? static_cast<std::uint64_t>(*frames) * FrameBytes(format) : 0;
  if (frames && PastPlainWavSizes(format, *frames) && rf64Allowed) {
    // RIFF's header, ds64 (8 + 28 bytes), fmt (8 + 16) and data's (8).
    constexpr std::uint64_t kHeaderBytes = 12 + 36 + 24 + 8;
    out.Text("RF64").Le32(kUnknownSize).Text("WAVE");
    // The RIFF size leaves out its own tag and size field, hence 80 - 8 = 72 plus the data.
    out.Text("ds64").Le32(28).Le64(kHeaderBytes - 8 + dataBytes).Le64(dataBytes).Le64(
        static_cast<std::uint64_t>(*frames));
    out.Le32(0);  // no table of other chunks' sizes
    AppendFmt(out, format);
    out.Text("data").Le32(kUnknownSize);
    return out.Take();
  }
  // False for an endless stream and for a too long one without RF64.
  const bool known = frames && !PastPlainWavSizes(format, *frames);
  out.Text("RIFF").Le32(known ? static_cast<std::uint32_t>(36 + dataBytes) : kUnknownSize).Text("WAVE");
  AppendFmt(out, format);
  out.Text("data").Le32(known ? static_cast<std::uint32_t>(dataBytes) : kUnknownSize);
  return out.Take();
}

}  // namespace render
