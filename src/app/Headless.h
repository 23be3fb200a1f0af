#pragma once

#include <optional>
#include <string>

class StopSignals;

// Plays the current generator settings on the default output without a
// window, until a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) comes or
// `seconds` have passed. Says in one line on stderr what plays and where,
// and a line for every dropout, with a summary at the end. Returns the exit
// status: 0 when played to its end (a signal is the end of a play without
// `seconds`), 128 + the signal when one cut a play of `seconds` short, 1
// when there is no output device or it failed (`error` says so), and
// kDropoutStatus when it played but the listener heard gaps.
inline constexpr int kDropoutStatus = 3;
int PlayWithoutWindow(std::optional<double> seconds, StopSignals& stopSignals, std::string& error);
