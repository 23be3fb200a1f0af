/*
 * Turns a finished run's results into the picture --plot asks for. A sweep's result goes to the
 * plotter as it is, while a tone run first has a spectrum of the capture computed for each
 * channel. Both paths build the same caption and end in Written, which turns the plotter's success
 * or failure into a status and a message.
 */
#include "app/VerifyPlot.h"

#include "analysis/Spectrum.h"
#include "analysis/StereoView.h"
#include "platform/PrintableText.h"
#include "plot/Plot.h"

namespace {

plot::Caption CaptionOf(const CommandLine& options, std::time_t startedAt) {
  // Stays empty if the time cannot be broken down, so the caption then carries no date.
  char when[64] = "";
  std::tm utc{};
  if (gmtime_r(&startedAt, &utc) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
  const std::string output = options.device ? platform::PrintableText(*options.device) : std::string("default output");
  const std::string capture =
      options.capture ? platform::PrintableText(*options.capture) : std::string("the output's monitor");
  return {when, "played on " + output + ", captured from " + capture};
}

// The plotter's own reason is preferred; when it gives none, the message names the path.
int Written(bool ok, const CommandLine& options, const std::string& why, std::string& error) {
  if (ok) return 0;
  error = "--plot: " + platform::PrintableText(why.empty() ? "cannot write " + *options.plot : why);
  return 1;
}

}  // namespace

int PlotSweepRun(const CommandLine& options, std::time_t startedAt, const analysis::SweepResult& result,
                 std::string& error) {
  std::string why;
  // `why` is bound by reference, so Written sees the text the plotter left there, whichever
  // argument is evaluated first.
  return Written(plot::PlotSweep(*options.plot, result, CaptionOf(options, startedAt), why), options, why, error);
}

int PlotToneRun(const CommandLine& options, std::time_t startedAt, const analysis::VerifyResult& result,
                std::span<const std::int16_t> captured, std::string& error) {
  plot::ChannelSpectrum spectra[2];
  const auto length = static_cast<std::size_t>(result.analog.windowFrames);
  // With no measured window the spectra stay empty, and the plotter is still called with them.
  if (length > 0) {
    analysis::SpectrumAnalyser analyser(length);
    analysis::Spectrum spectrum;
    const analysis::StereoView view(captured);
    for (int c = 0; c < 2; ++c) {
      analyser.Analyse(view, result.capturedRate, result.analog.captureWindowStart, c, spectrum);
      // Copied out within the pass, because the next channel's analysis reuses `spectrum`.
      spectra[c].binHz = spectrum.binHz();
      spectra[c].levelDbfs.resize(spectrum.power.size());
      for (std::size_t k = 0; k < spectrum.power.size(); ++k) spectra[c].levelDbfs[k] = analysis::BinLevelDbfs(spectrum, k);
    }
  }
  std::string why;
  return Written(plot::PlotSpectra(*options.plot, result, spectra, CaptionOf(options, startedAt), why), options, why,
                 error);
}
