#pragma once

// Played streams made by the program's own synthesis or from exact tones,
// and captures made from them with known faults, for the analysis tests.
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace analysistest {

using Stream = std::vector<std::int16_t>;  // interleaved stereo

struct ProgramChannel {
  std::int32_t kind;  // SignalKind
  std::int32_t frequency, level;
};

// `frames` frames as "Пуск" plays them at `rate`, block by block from
// clocks at zero.
Stream ProgramStream(std::int64_t frames, std::int32_t rate, ProgramChannel left, ProgramChannel right);

// A stream from exact per-channel functions of the frame index, rounded to
// nearest and clipped.
Stream ToneStream(std::int64_t frames, const std::function<double(std::int64_t)>& left,
                  const std::function<double(std::int64_t)>& right);
// A * sin(2 pi f n / rate + phase).
std::function<double(std::int64_t)> SineWave(double frequency, double peak, double rate, double phase = 0.0);
std::function<double(std::int64_t)> Sum(std::vector<std::function<double(std::int64_t)>> parts);
// Gaussian noise of the given rms, the same for the same seed on every run.
std::function<double(std::int64_t)> Noise(double rms, std::uint32_t seed, std::int64_t frames);

std::int64_t Frames(const Stream& s);

// Faults, each returning a new stream.
Stream WithSilence(const Stream& s, std::int64_t before, std::int64_t after);
Stream Scaled(const Stream& s, double gain);  // rounded to nearest
Stream ScaledChannel(const Stream& s, int channel, double gain);
Stream OffsetBy(const Stream& s, int channel, int lsb);  // every frame, silence included
Stream Inverted(const Stream& s, int channel);
Stream Silenced(const Stream& s, int channel);
Stream Swapped(const Stream& s);
Stream Dropped(const Stream& s, std::int64_t at, std::int64_t count);
Stream Repeated(const Stream& s, std::int64_t at, std::int64_t count);  // frames [at - count, at) again before at
Stream SilenceInserted(const Stream& s, std::int64_t at, std::int64_t count);
Stream Damaged(const Stream& s, std::int64_t at, std::int64_t count);  // full-scale clicks in place
Stream Slice(const Stream& s, std::int64_t from, std::int64_t to);     // frames [from, to)
Stream NoiseAdded(const Stream& s, double rms, std::uint32_t seed);
// Resampled so that `ratio` capture frames stand for each frame of `s`
// (48000.0 / 44100 turns a 44100 Hz stream into 48000 Hz), by cubic
// (Catmull-Rom) interpolation.
Stream Resampled(const Stream& s, double ratio);
// Every frame `frames` (0 to 1) later, by the same interpolation: a
// fractional delay.
Stream FractionallyDelayed(const Stream& s, int channel, double frames);

// A linear filter of order two at most, run on one channel, with its
// response at a frequency from the same coefficients.
struct Filter {
  double b0, b1, b2, a1, a2;
  std::complex<double> Response(double frequency, double rate) const;
  Stream Applied(const Stream& s, int channel) const;  // rounded to nearest, clipped
};
// RBJ's cookbook low-pass.
Filter LowPass(double cutoff, double q, double rate);
// A first-order high-pass by the bilinear transform, as an amplifier's
// coupling capacitor is.
Filter HighPass(double cutoff, double rate);

}  // namespace analysistest
