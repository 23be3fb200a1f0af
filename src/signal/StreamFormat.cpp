/*
 * Answers questions about stream formats: which rates are supported, how sample formats are named,
 * and how large samples and blocks are.
 */
#include "signal/StreamFormat.h"

#include <algorithm>
#include <cmath>

StreamFormat PlayFormat;

bool IsSupportedRate(std::int32_t rate) {
  return std::find(std::begin(kSupportedRates), std::end(kSupportedRates), rate) != std::end(kSupportedRates);
}

namespace {
struct FormatName {
  SampleFormat format;
  const char* name;
};
// Both name lookups search this one table, so an entry added here is known in both directions.
constexpr FormatName kFormatNames[] = {
    {SampleFormat::S16, "s16"}, {SampleFormat::S24, "s24"}, {SampleFormat::S32, "s32"}, {SampleFormat::F32, "f32"}};
}  // namespace

const char* SampleFormatName(SampleFormat format) {
  for (const FormatName& entry : kFormatNames)
    if (entry.format == format) return entry.name;
  return "?";
}

// The whole name must match, case included: "S16" gives nullopt.
std::optional<SampleFormat> SampleFormatNamed(std::string_view name) {
  for (const FormatName& entry : kFormatNames)
    if (name == entry.name) return entry.format;
  return std::nullopt;
}

std::size_t StreamSampleBytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16: return 2;
    case SampleFormat::S24: return 3;
    case SampleFormat::S32:
    case SampleFormat::F32: return 4;
  }
  return 2;
}

std::size_t ChannelSampleBytes(SampleFormat format) { return format == SampleFormat::S16 ? 2 : 4; }

std::int32_t BlockFramesAt(std::int32_t rate) {
  if (rate == kSampleRate) return kBlockFrames;
  // At 48000 Hz this is 8192 * 48000 / 44100 = 8916.46, so 8916 frames.
  return static_cast<std::int32_t>(std::llround(double(kBlockFrames) * double(rate) / double(kSampleRate)));
}
