// The pictures --plot draws, from results made here: each format is what
// its extension says, parses, and shows both channels; a channel that
// played nothing is not drawn; a file that cannot be written is told.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "PictureCheck.h"
#include "plot/Plot.h"

namespace {

namespace fs = std::filesystem;
using namespace plottest;

// Builds a sweep of sixteen steps as if measured, without any audio. With rightPlayed false the
// right channel gets only its step frequencies and a false first member in its response, so its
// figures stay as default construction left them.
analysis::SweepResult ASweep(bool rightPlayed) {
  analysis::SweepResult r;
  r.rate = 44100;
  r.alignment.method = analysis::AlignmentMethod::ExactMatch;
  r.alignment.delayMs = 12.5;
  for (int k = 0; k < 16; ++k) {
    analysis::SweepStepResult s;
    // Steps are evenly spaced on a logarithmic axis: k = 0 gives 20 Hz, k = 1 rounds 31.7 to 32
    // Hz, and k = 15 gives 20000 Hz.
    s.frequencyHz = static_cast<std::int32_t>(std::lround(20.0 * std::pow(1000.0, k / 15.0)));
    for (int c = 0; c < 2; ++c) {
      s.channels[c].frequencyHz = s.frequencyHz;
      if (c == 1 && !rightPlayed) continue;
      // A second-order low-pass at 2 kHz, near enough for a picture.
      const double x = s.frequencyHz / 2000.0;
      // At 2 kHz x is 1, so the left gain is about -3.01 dB; the right lies 0.5 dB lower, which
      // keeps the two curves apart.
      s.channels[c].gainDb = -10.0 * std::log10(1.0 + x * x * x * x) - c * 0.5;
      // atan2 keeps the phase falling through -90 degrees at x = 1 towards -180, where a plain
      // arctangent of the quotient would jump as 1 - x * x turns negative.
      s.channels[c].phaseDeg = -std::atan2(std::sqrt(2.0) * x, 1.0 - x * x) * 180.0 / M_PI;
      s.channels[c].thdPlusNDb = -94.0 - c;
      // From k = 9, about 1262 Hz, the THD is NAN, so the plot must also cope with a curve that
      // stops partway.
      s.channels[c].thdDb = k < 9 ? -110.0 : NAN;
    }
    r.steps.push_back(s);
  }
  r.response[0] = {true, 0.0, 30.0, 30.0, 20000};
  r.response[1] = {rightPlayed, -0.5, 30.0, 30.0, 20000};
  return r;
}

// Fills both the returned figures and the caller's two spectra, so the peak in each spectrum
// agrees with the frequency and level reported for that channel.
analysis::VerifyResult ATone(plot::ChannelSpectrum (&spectra)[2]) {
  analysis::VerifyResult r;
  r.capturedRate = 44100;
  r.analog.windowSeconds = 5.9;
  for (int c = 0; c < 2; ++c) {
    analysis::ChannelFigures& f = c == 0 ? r.analog.left : r.analog.right;
    f.carries = c == 0 ? analysis::Carries::Left : analysis::Carries::Right;
    f.captured.frequencyHz = c == 0 ? 997.0 : 1499.0;
    f.captured.levelDbfs = -4.3;
    spectra[c].binHz = 44100.0 / 8192.0;
    // 4097 bins are 8192 / 2 + 1, a floor of -130 dB from zero to half the rate. The cast below
    // truncates: 997 Hz falls in bin 185 and 1499 Hz in bin 278.
    spectra[c].levelDbfs.assign(4097, -130.0);
    spectra[c].levelDbfs[static_cast<std::size_t>(f.captured.frequencyHz / spectra[c].binHz)] = -4.3;
  }
  return r;
}

// Gives each test its own temporary directory and removes it with everything in it afterwards.
class PlotTest : public testing::Test {
 protected:
  void SetUp() override {
    // Drawing has to work with no X display to connect to.
    unsetenv("DISPLAY");
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char dir[] = "/tmp/siggen-plot-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(PlotTest, ASweepIsValidSvgAndPngWithBothChannels) {
  std::string error;
  ASSERT_TRUE(plot::PlotSweep(Path("sweep.svg"), ASweep(true), {"2026-01-01 00:00:00 UTC", "here"}, error)) << error;
  const SvgFacts svg = ReadSvg(Path("sweep.svg"));
  EXPECT_TRUE(svg.parsed) << svg.error;
  EXPECT_NE(svg.title.find("Frequency response"), std::string::npos) << svg.title;
  EXPECT_GE(svg.leftCurves, 3) << "gain, phase and THD+N";
  EXPECT_GE(svg.rightCurves, 3);
  EXPECT_GT(svg.texts, 30) << "axes, labels, legends";

  // The upper-case extension must select PNG too.
  ASSERT_TRUE(plot::PlotSweep(Path("sweep.PNG"), ASweep(true), {"2026-01-01 00:00:00 UTC", "here"}, error)) << error;
  const PngFacts png = ReadPng(Path("sweep.PNG"));
  ASSERT_TRUE(png.loaded);
  EXPECT_GT(png.leftPixels, 500);
  EXPECT_GT(png.rightPixels, 500);
}

TEST_F(PlotTest, AChannelThatPlayedNothingIsNotDrawn) {
  std::string error;
  ASSERT_TRUE(plot::PlotSweep(Path("left.svg"), ASweep(false), {"", ""}, error)) << error;
  const SvgFacts svg = ReadSvg(Path("left.svg"));
  EXPECT_TRUE(svg.parsed) << svg.error;
  EXPECT_GE(svg.leftCurves, 3);
  // The three left curves required above show that the picture was drawn at all, so zero here
  // means the right channel was left out.
  EXPECT_EQ(svg.rightCurves, 0);
}

TEST_F(PlotTest, ATonesSpectraAreValidSvgAndPngWithBothChannels) {
  plot::ChannelSpectrum spectra[2];
  const analysis::VerifyResult tone = ATone(spectra);
  std::string error;
  for (const char* name : {"tone.svg", "tone.png"})
    ASSERT_TRUE(plot::PlotSpectra(Path(name), tone, spectra, {"when", "where"}, error)) << error;
  const SvgFacts svg = ReadSvg(Path("tone.svg"));
  EXPECT_TRUE(svg.parsed) << svg.error;
  EXPECT_NE(svg.title.find("spectrum"), std::string::npos) << svg.title;
  EXPECT_EQ(svg.leftCurves, 1);
  EXPECT_EQ(svg.rightCurves, 1);
  const PngFacts png = ReadPng(Path("tone.png"));
  ASSERT_TRUE(png.loaded);
  EXPECT_EQ(png.width, 1200);
  EXPECT_GT(png.leftPixels, 100);
  EXPECT_GT(png.rightPixels, 100);
}

// The directory "no" is never created, so opening either file fails. Both formats are tried, and
// the message must name the file.
TEST_F(PlotTest, AFileThatCannotBeWrittenIsTold) {
  std::string error;
  EXPECT_FALSE(plot::PlotSweep((dir_ / "no" / "such.svg").string(), ASweep(true), {"", ""}, error));
  EXPECT_NE(error.find("such.svg"), std::string::npos) << error;
  // Cleared so that the first message cannot satisfy the second check.
  error.clear();
  EXPECT_FALSE(plot::PlotSweep((dir_ / "no" / "such.png").string(), ASweep(true), {"", ""}, error));
  EXPECT_NE(error.find("such.png"), std::string::npos) << error;
}

}  // namespace
