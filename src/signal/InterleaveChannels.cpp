/*
 * Merges separate left and right sample blocks into stereo frames, left first. One entry point
 * counts 16-bit samples, the other counts frames and picks the copy by sample format; neither
 * checks the size of its buffers.
 */
#include "signal/InterleaveChannels.h"

#include <bit>
#include <cstring>

void InterleaveChannels(std::int16_t* dest, const std::int16_t* left,
                        const std::int16_t* right, std::int32_t count) {
  std::int32_t k = 0;
  for (; k + 1 < count; k += 2) {
    dest[k] = *left++;
    dest[k + 1] = *right++;
  }
  // An odd count leaves one left sample: for count 5 the loop fills dest[0] to dest[3], then this
  // writes left[2] to dest[4], having read only two right samples.
  if (k < count) dest[k] = *left;
}

namespace {

template <class T>
void InterleaveWords(std::byte* dest, const void* left, const void* right, std::int32_t frames) {
  const auto* l = static_cast<const T*>(left);
  const auto* r = static_cast<const T*>(right);
  for (std::int32_t k = 0; k < frames; ++k) {
    // Copying bytes lets dest have any alignment and keeps the bit pattern, so only T's size
    // matters.
    std::memcpy(dest, &l[k], sizeof(T));
    std::memcpy(dest + sizeof(T), &r[k], sizeof(T));
    dest += 2 * sizeof(T);
  }
}

// The low three bytes of a 24-bit sample held in 32 bits, least first.
void Put24(std::byte* dest, std::int32_t sample) {
  // Unsigned shifts keep two's complement bytes: -2 gives fe, ff, ff.
  const auto bits = static_cast<std::uint32_t>(sample);
  dest[0] = static_cast<std::byte>(bits);
  dest[1] = static_cast<std::byte>(bits >> 8);
  dest[2] = static_cast<std::byte>(bits >> 16);
}

}  // namespace

void InterleaveFrames(const StreamFormat& format, std::byte* dest, const void* left, const void* right,
                      std::int32_t frames) {
  // InterleaveWords copies in native byte order and relies on this; Put24 does not.
  static_assert(std::endian::native == std::endian::little, "streams are little-endian, as is every target");
  switch (format.sample) {
    case SampleFormat::S16:
      InterleaveWords<std::int16_t>(dest, left, right, frames);
      return;
    case SampleFormat::S24: {
      const auto* l = static_cast<const std::int32_t*>(left);
      const auto* r = static_cast<const std::int32_t*>(right);
      for (std::int32_t k = 0; k < frames; ++k, dest += 6) {
        Put24(dest, l[k]);
        Put24(dest + 3, r[k]);
      }
      return;
    }
    case SampleFormat::S32:
    case SampleFormat::F32:
      InterleaveWords<std::uint32_t>(dest, left, right, frames);
      return;
  }
}
