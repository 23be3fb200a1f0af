#pragma once

#include <string>

#include "app/CommandLine.h"

// --verify --sweep: plays the stepped sine the plan lays out (every step on
// both channels that sound, at their levels), captures it as --verify does,
// and reports each step's gain, phase, THD and THD+N and the response's
// flatness, as a table or as JSON, with the checks asked for (--expect,
// --response-within, --max-thdn). The same exit statuses as VerifyChain.
class StopSignals;
int VerifySweep(const CommandLine& options, StopSignals& stopSignals, std::string& error);
