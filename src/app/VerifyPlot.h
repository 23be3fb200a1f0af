#pragma once

// Draws --plot's picture of a finished run; 0, or 1 with `error` set when
// the file could not be written (the report is out by then).
#include <ctime>
#include <span>
#include <string>

#include "analysis/Sweep.h"
#include "analysis/VerifyResult.h"
#include "app/CommandLine.h"

int PlotSweepRun(const CommandLine& options, std::time_t startedAt, const analysis::SweepResult& result,
                 std::string& error);
// The captured stream's spectra over the stretch the figures were measured on.
int PlotToneRun(const CommandLine& options, std::time_t startedAt, const analysis::VerifyResult& result,
                std::span<const std::int16_t> captured, std::string& error);
