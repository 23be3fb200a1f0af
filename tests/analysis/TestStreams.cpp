/*
 * Builds interleaved 16-bit stereo streams and altered copies of them. Samples come either from
 * the program's generator, block by block, or from functions of the frame index that are evaluated
 * in double. Each alteration takes its input by const reference and returns a new stream, so calls
 * can be chained and the source reused for comparison. Computed samples pass through one rounding
 * and clipping helper. Positions and counts are in frames, hence the factor of two at each vector
 * access, and callers must keep them inside the stream because the editing functions do not check
 * them.
 */
#include "TestStreams.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "signal/GenerateChannel.h"
#include "signal/InterleaveChannels.h"

namespace analysistest {

namespace {

std::int16_t Rounded(double v) { return static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0)); }

// Frames outside the stream read as silence, so the four-point interpolation can reach past either
// end without its own bounds checks.
std::int16_t At(const Stream& s, std::int64_t frame, int channel) {
  if (frame < 0 || frame >= Frames(s)) return 0;
  return s[static_cast<std::size_t>(2 * frame + channel)];
}

// Standard normal values from a fixed-seed engine by Box-Muller, so that
// the same seed gives the same noise with any standard library.
std::vector<double> Gaussian(std::int64_t count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  // The half step keeps the result strictly between 0 and 1, so the logarithm below never sees
  // zero.
  const auto uniform = [&] { return (static_cast<double>(engine()) + 0.5) / 4294967296.0; };
  std::vector<double> out(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < out.size(); i += 2) {
    // The radius takes the first draw and the angle the second. Swapping them would change the
    // noise every seed gives.
    const double r = std::sqrt(-2.0 * std::log(uniform())), a = 2.0 * std::numbers::pi * uniform();
    out[i] = r * std::cos(a);
    // An odd count has no room for the last sine value, which is dropped.
    if (i + 1 < out.size()) out[i + 1] = r * std::sin(a);
  }
  return out;
}

}  // namespace

std::int64_t Frames(const Stream& s) { return static_cast<std::int64_t>(s.size() / 2); }

Stream ProgramStream(std::int64_t frames, std::int32_t rate, ProgramChannel left, ProgramChannel right) {
  const StreamFormat format{rate, SampleFormat::S16};
  const std::int32_t block = BlockFramesAt(rate);
  std::vector<std::int16_t> l(static_cast<std::size_t>(block)), r(static_cast<std::size_t>(block));
  Stream out;
  // The clocks live outside the loop, so every block is handed the same two variables as the block
  // before it.
  double leftClock = 0.0, rightClock = 0.0;
  while (Frames(out) < frames) {
    GenerateChannel(l.data(), format, left.kind, left.frequency, left.level, block, leftClock);
    GenerateChannel(r.data(), format, right.kind, right.frequency, right.level, block, rightClock);
    // The offset is kept as an index because the resize may move the storage. The write pointer is
    // formed only afterwards.
    const std::size_t at = out.size();
    out.resize(at + 2 * static_cast<std::size_t>(block));
    InterleaveFrames(format, reinterpret_cast<std::byte*>(out.data() + at), l.data(), r.data(), block);
  }
  // Whole blocks are generated, then the surplus is cut: with blocks of 400 frames, a request for
  // 1000 generates 1200 and keeps 1000.
  out.resize(static_cast<std::size_t>(2 * frames));
  return out;
}

Stream ToneStream(std::int64_t frames, const std::function<double(std::int64_t)>& left,
                  const std::function<double(std::int64_t)>& right) {
  Stream out(static_cast<std::size_t>(2 * frames));
  for (std::int64_t n = 0; n < frames; ++n) {
    out[static_cast<std::size_t>(2 * n)] = Rounded(left(n));
    out[static_cast<std::size_t>(2 * n + 1)] = Rounded(right(n));
  }
  return out;
}

std::function<double(std::int64_t)> SineWave(double frequency, double peak, double rate, double phase) {
  return [=](std::int64_t n) {
    return peak * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate + phase);
  };
}

// Parts add up in double, so a sum may pass full scale and is rounded and clipped only once, in
// ToneStream. An empty list gives 0.
std::function<double(std::int64_t)> Sum(std::vector<std::function<double(std::int64_t)>> parts) {
  return [parts = std::move(parts)](std::int64_t n) {
    double sum = 0.0;
    for (const auto& part : parts) sum += part(n);
    return sum;
  };
}

std::function<double(std::int64_t)> Noise(double rms, std::uint32_t seed, std::int64_t frames) {
  // Copies of the returned function share this one table. It holds one value per frame, so the
  // function may be called only with indices from 0 to frames - 1.
  auto values = std::make_shared<std::vector<double>>(Gaussian(frames, seed));
  return [=](std::int64_t n) { return rms * (*values)[static_cast<std::size_t>(n)]; };
}

Stream WithSilence(const Stream& s, std::int64_t before, std::int64_t after) {
  Stream out(static_cast<std::size_t>(2 * before), 0);
  out.insert(out.end(), s.begin(), s.end());
  out.resize(out.size() + static_cast<std::size_t>(2 * after), 0);
  return out;
}

Stream Scaled(const Stream& s, double gain) {
  Stream out(s.size());
  std::transform(s.begin(), s.end(), out.begin(), [&](std::int16_t x) { return Rounded(gain * x); });
  return out;
}

Stream ScaledChannel(const Stream& s, int channel, double gain) {
  Stream out = s;
  for (std::size_t i = static_cast<std::size_t>(channel); i < out.size(); i += 2) out[i] = Rounded(gain * out[i]);
  return out;
}

Stream OffsetBy(const Stream& s, int channel, int lsb) {
  Stream out = s;
  for (std::size_t i = static_cast<std::size_t>(channel); i < out.size(); i += 2) out[i] = Rounded(out[i] + lsb);
  return out;
}

Stream Inverted(const Stream& s, int channel) {
  Stream out = s;
  // Negating -32768 gives 32768, which clips to 32767, so inverting twice does not restore that
  // one value.
  for (std::size_t i = static_cast<std::size_t>(channel); i < out.size(); i += 2)
    out[i] = Rounded(-static_cast<double>(out[i]));
  return out;
}

Stream Silenced(const Stream& s, int channel) {
  Stream out = s;
  for (std::size_t i = static_cast<std::size_t>(channel); i < out.size(); i += 2) out[i] = 0;
  return out;
}

Stream Swapped(const Stream& s) {
  Stream out = s;
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

Stream Dropped(const Stream& s, std::int64_t at, std::int64_t count) {
  Stream out = s;
  out.erase(out.begin() + 2 * at, out.begin() + 2 * (at + count));
  return out;
}

// Needs at >= count. With at = 5 and count = 2 the frames run 0 1 2 3 4 3 4 5.
Stream Repeated(const Stream& s, std::int64_t at, std::int64_t count) {
  Stream out = s;
  const Stream again(s.begin() + 2 * (at - count), s.begin() + 2 * at);
  out.insert(out.begin() + 2 * at, again.begin(), again.end());
  return out;
}

Stream SilenceInserted(const Stream& s, std::int64_t at, std::int64_t count) {
  Stream out = s;
  out.insert(out.begin() + 2 * at, static_cast<std::size_t>(2 * count), 0);
  return out;
}

Stream Damaged(const Stream& s, std::int64_t at, std::int64_t count) {
  Stream out = s;
  std::fill(out.begin() + 2 * at, out.begin() + 2 * (at + count), 32767);
  return out;
}

Stream Slice(const Stream& s, std::int64_t from, std::int64_t to) {
  return Stream(s.begin() + 2 * from, s.begin() + 2 * to);
}

Stream NoiseAdded(const Stream& s, double rms, std::uint32_t seed) {
  // One value per sample, not per frame, so the two channels get different noise.
  const std::vector<double> noise = Gaussian(static_cast<std::int64_t>(s.size()), seed);
  Stream out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = Rounded(s[i] + rms * noise[i]);
  return out;
}

namespace {

// Catmull-Rom between frames i and i + 1, t of the way.
double Interpolated(const Stream& s, std::int64_t i, double t, int c) {
  // The curve passes through p1 at t = 0 and p2 at t = 1. The outer points only set the slopes
  // there.
  const double p0 = At(s, i - 1, c), p1 = At(s, i, c), p2 = At(s, i + 1, c), p3 = At(s, i + 2, c);
  return p1 + 0.5 * t * (p2 - p0 + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
}

}  // namespace

Stream Resampled(const Stream& s, double ratio) {
  // Leaving out three source frames keeps i + 2 inside the stream at the end. The source needs at
  // least three frames, or the count goes negative.
  const auto frames = static_cast<std::int64_t>(std::floor(static_cast<double>(Frames(s) - 3) * ratio));
  Stream out(static_cast<std::size_t>(2 * frames));
  for (std::int64_t n = 0; n < frames; ++n) {
    // Output frame 5 at ratio 2 reads source position 2.5, so i = 2 and t = 0.5.
    const double x = static_cast<double>(n) / ratio;
    const auto i = static_cast<std::int64_t>(std::floor(x));
    const double t = x - static_cast<double>(i);
    for (int c = 0; c < 2; ++c) out[static_cast<std::size_t>(2 * n + c)] = Rounded(Interpolated(s, i, t, c));
  }
  return out;
}

Stream FractionallyDelayed(const Stream& s, int channel, double frames) {
  Stream out = s;
  // A delay of 0.25 reads three quarters of the way from frame n - 1 to n. Frame 0 has no
  // predecessor and stays as it was.
  for (std::int64_t n = 1; n < Frames(s); ++n)
    out[static_cast<std::size_t>(2 * n + channel)] = Rounded(Interpolated(s, n - 1, 1.0 - frames, channel));
  return out;
}

std::complex<double> Filter::Response(double frequency, double rate) const {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate), z2 = z1 * z1;
  // The plus signs below the line match the subtracted feedback terms in Applied.
  return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

Stream Filter::Applied(const Stream& s, int channel) const {
  Stream out = s;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t f = 0; 2 * f < s.size(); ++f) {
    const double x = s[2 * f + static_cast<std::size_t>(channel)];
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older value must be moved before the newer one overwrites it. The feedback keeps the
    // unrounded y, so rounding errors do not build up in the filter.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    out[2 * f + static_cast<std::size_t>(channel)] = Rounded(y);
  }
  return out;
}

Filter LowPass(double cutoff, double q, double rate) {
  const double w = 2.0 * std::numbers::pi * cutoff / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
  // Dividing by a0 makes the leading feedback coefficient 1, as Applied assumes. The gain at 0 Hz
  // is then exactly 1.
  const double a0 = 1.0 + alpha;
  return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

Filter HighPass(double cutoff, double rate) {
  // The tangent makes up for the bilinear transform's frequency warping, so the -3 dB point lands
  // on the cutoff, which must lie below half the rate.
  const double k = std::tan(std::numbers::pi * cutoff / rate);
  return {1.0 / (1.0 + k), -1.0 / (1.0 + k), 0.0, (k - 1.0) / (k + 1.0), 0.0};
}

}  // namespace analysistest
