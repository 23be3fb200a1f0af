#pragma once

#include <string>

#include "app/CommandLine.h"

// Plays the channels' signal without a window for the run's length (5 s
// unless --duration says), captures at the same time what comes back (from
// --capture, else the monitor of the output it plays to), and reports on
// stdout, as a table or as JSON, whether what came back is the signal and
// what changed if not, with each channel's analog figures. Returns the exit
// status: 0 when the checks asked for pass, kVerifyFailedStatus when they
// do not, 2 on bad input (an unknown capture source), 1 when the output or
// the capture failed or the capture delivered nothing; `error` says why.
inline constexpr int kVerifyFailedStatus = 4;
class StopSignals;
int VerifyChain(const CommandLine& options, StopSignals& stopSignals, std::string& error);
