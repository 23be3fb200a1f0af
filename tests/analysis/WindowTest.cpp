// The window and the transform lengths the analysis stands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include "analysis/AnalogMeasurement.h"
#include "analysis/BlackmanHarris.h"
#include "analysis/Fftw.h"

namespace {

TEST(BlackmanHarris7, PeaksAtOneAndVanishesAtTheEnds) {
  const std::vector<double> w = analysis::BlackmanHarris7(4096);
  EXPECT_NEAR(w[2048], 1.0, 1e-12);  // the coefficients sum to 1
  EXPECT_NEAR(w[0], 0.0, 1e-7);
  EXPECT_NEAR(w[1000], w[4096 - 1000], 1e-15);  // periodic: symmetric about the middle
}

// The highest sidelobe, from the window's transform zero-padded 64 times,
// is about -180 dB under the main lobe, which ends within 7 bins.
TEST(BlackmanHarris7, SidelobesStayBelowMinus175Decibels) {
  constexpr std::size_t kLength = 1024, kPadding = 64;
  const std::vector<double> w = analysis::BlackmanHarris7(kLength);
  analysis::AlignedArray<double> in(kLength * kPadding);
  analysis::AlignedArray<std::complex<double>> out(kLength * kPadding / 2 + 1);
  const analysis::RealFft fft(kLength * kPadding, in, out, analysis::RealFft::Directions::ForwardOnly);
  std::copy(w.begin(), w.end(), in.data());
  fft.Forward(in.data(), out.data());
  const double peak = std::abs(out[0]);
  double sidelobe = 0.0;
  for (std::size_t k = 7 * kPadding; k < fft.bins(); ++k) sidelobe = std::max(sidelobe, std::abs(out[k]));
  const double db = 20.0 * std::log10(sidelobe / peak);
  EXPECT_LT(db, -175.0);
  EXPECT_GT(db, -190.0);  // and it is the 7-term window, not something narrower-lobed
  // The main lobe is still 60 dB up at 5 bins.
  EXPECT_GT(20.0 * std::log10(std::abs(out[5 * kPadding]) / peak), -120.0);
}

TEST(FftFriendlyLength, IsTheLargestOfTwoThreeAndFiveUpToTheLimit) {
  EXPECT_EQ(analysis::FftFriendlyLengthAtMost(264600), 262440);  // 2^3 3^8 5
  EXPECT_EQ(analysis::FftFriendlyLengthAtMost(262144), 262144);
  EXPECT_EQ(analysis::FftFriendlyLengthAtMost(216089), 216000);
  EXPECT_EQ(analysis::FftFriendlyLengthAtMost(7), 6);
  EXPECT_EQ(analysis::FftFriendlyLengthAtMost(0), 0);
}

}  // namespace
