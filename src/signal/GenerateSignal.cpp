/*
 * Turns a channel's kind, level and sample format into one kernel call that fills the block, then
 * moves the clock on. All four entry points end in GenerateChannelWith; the two that take no
 * kernels fetch BestKernels on their first call and keep it. The kernels get the level already
 * scaled to the format, and the clock is written only after the block is filled.
 */
#include "signal/GenerateSignal.h"

#include <algorithm>
#include <cstring>

#include "signal/AngularFrequency.h"
#include "signal/GenerateChannel.h"
#include "signal/SampleRounding.h"
#include "signal/SignalKind.h"
#include "signal/SynthesisKernels.h"

namespace {

// Full scale of the wide integer formats, and the factor that keeps a
// level's 16-bit meaning in them.
constexpr double kS24Bottom = -8388608.0, kS24Top = 8388607.0, kS24Scale = 256.0;
constexpr double kS32Bottom = -2147483648.0, kS32Top = 2147483647.0, kS32Scale = 65536.0;
constexpr double kF32Scale = 1.0 / 32768.0;

// Clamps before the cast, since converting a double outside the 32-bit range is undefined: level
// 40000 in s32 scales to 2621440000 and becomes 2147483647.
std::int32_t SaturateWideLevel(double level, double bottom, double top) {
  return static_cast<std::int32_t>(std::clamp(level, bottom, top));
}

}  // namespace

void GenerateChannelWith(const SynthesisKernels& kernels, void* block, const StreamFormat& format,
                         std::int32_t kind, std::int32_t frequency, std::int32_t level, std::int32_t frames,
                         double& clock) {
  const std::int32_t n = frames;
  // A negative frame count is raised to 0 here, or the cast to size_t would make it a huge length.
  if (kind == Silence) {
    // Every format's silence is all zero bytes (+0.0 for floats).
    std::memset(block, 0, static_cast<std::size_t>(std::max(n, 0)) * ChannelSampleBytes(format.sample));
    clock = 0.0;
    return;
  }
  if (kind != Sine && kind != Meander) return;

  // Formed the same way on every machine: its last bits decide individual
  // samples once the clock is large.
  const double omega = AngularFrequency(frequency);
  const double start = clock;
  const double rate = format.rate;
  // The meander is the sign of the sine of the same frequency and clock;
  // a sine of exactly zero counts as positive.
  const bool sine = kind == Sine;
  const double l = level;
  switch (format.sample) {
    case SampleFormat::S16: {
      auto* out = static_cast<std::int16_t*>(block);
      // The meander kernel only picks between two ready values by sign, so both are saturated
      // here. The level is widened before it is negated because the negative of -2^31 does not fit
      // 32 bits.
      if (sine)
        kernels.sine(out, n, omega, start, rate, l);
      else
        kernels.meander(out, n, omega, start, rate, SaturateLevel(level), SaturateLevel(-std::int64_t{level}));
      break;
    }
    case SampleFormat::S24:
    case SampleFormat::S32: {
      auto* out = static_cast<std::int32_t*>(block);
      const bool s24 = format.sample == SampleFormat::S24;
      const double scale = s24 ? kS24Scale : kS32Scale;
      const double bottom = s24 ? kS24Bottom : kS32Bottom, top = s24 ? kS24Top : kS32Top;
      if (sine)
        kernels.sineWide(out, n, omega, start, rate, l * scale, bottom, top);
      else
        kernels.meanderWide(out, n, omega, start, rate, SaturateWideLevel(l * scale, bottom, top),
                            SaturateWideLevel(-l * scale, bottom, top));
      break;
    }
    // Full scale is 1.0, so level 16384 peaks at 0.5.
    case SampleFormat::F32: {
      auto* out = static_cast<float*>(block);
      if (sine)
        kernels.sineFloat(out, n, omega, start, rate, l * kF32Scale);
      else
        kernels.meanderFloat(out, n, omega, start, rate, SaturateFloatSample(l * kF32Scale),
                             SaturateFloatSample(-l * kF32Scale));
      break;
    }
  }
  // The same division and addition that give sample i its time, with i = n, so the next block's
  // first sample gets exactly the time this block's sample n would have had. Adding up 1 / rate
  // per sample would drift.
  clock = n / rate + start;
}

void GenerateChannel(void* block, const StreamFormat& format, std::int32_t kind, std::int32_t frequency,
                     std::int32_t level, std::int32_t frames, double& clock) {
  static const SynthesisKernels& kernels = BestKernels();
  GenerateChannelWith(kernels, block, format, kind, frequency, level, frames, clock);
}

void GenerateSignalWith(const SynthesisKernels& kernels, std::int16_t* block, std::int32_t kind,
                        std::int32_t frequency, std::int32_t level, std::int32_t count, double& clock) {
  // The count covers both channels, so 16384 gives 8192 frames; an odd count rounds down.
  GenerateChannelWith(kernels, block, StreamFormat{}, kind, frequency, level, count / 2, clock);
}

void GenerateSignal(std::int16_t* block, std::int32_t kind, std::int32_t frequency, std::int32_t level,
                    std::int32_t count, double& clock) {
  static const SynthesisKernels& kernels = BestKernels();
  GenerateSignalWith(kernels, block, kind, frequency, level, count, clock);
}
