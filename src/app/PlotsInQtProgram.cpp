// The entry point without Qt draws no pictures: a run with --plot is
// handed to the program with Qt before it starts (HandOverPlottedRun), so
// these are there for the link only and say so if ever reached.
#include "app/VerifyPlot.h"

namespace {

int NotHere(std::string& error) {
  error = "--plot: pictures are drawn by signal-generator-qt";
  return 1;
}

}  // namespace

int PlotSweepRun(const CommandLine&, std::time_t, const analysis::SweepResult&, std::string& error) {
  return NotHere(error);
}

int PlotToneRun(const CommandLine&, std::time_t, const analysis::VerifyResult&, std::span<const std::int16_t>,
                std::string& error) {
  return NotHere(error);
}
