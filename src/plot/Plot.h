#pragma once

// Pictures of a --verify run, written as SVG or PNG by the file's extension:
// a sweep's gain, phase and THD+N against frequency, or a single tone's
// captured spectra with the fundamental and harmonics marked. Drawn with
// Qt's painting (QSvgGenerator, QImage) on the offscreen platform: no
// display is needed. Called from the main thread once the run is over.
#include <string>
#include <vector>

#include "analysis/Sweep.h"
#include "analysis/VerifyResult.h"

namespace plot {

// What the title says beside the picture's own subject.
struct Caption {
  std::string when;     // "2026-12-17 20:10:03 UTC"
  std::string devices;  // "output: default, capture: its monitor"
};

// One channel's captured spectrum: the level of bin k at k * binHz, in dBFS
// (a full-scale sine on a bin reads 0).
struct ChannelSpectrum {
  std::vector<double> levelDbfs;
  double binHz = 0.0;
};

bool PlotSweep(const std::string& file, const analysis::SweepResult& sweep, const Caption& caption,
               std::string& error);
bool PlotSpectra(const std::string& file, const analysis::VerifyResult& result,
                 const ChannelSpectrum (&spectra)[2], const Caption& caption, std::string& error);

}  // namespace plot
