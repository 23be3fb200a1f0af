#pragma once

#include <optional>
#include <string>

// Plays the current generator settings on the default output without a
// window, until SIGINT or SIGTERM or `seconds` have passed. Says in one
// line on stderr what plays and where, and a line for every dropout, with
// a summary at the end. Returns the exit status: 0 when stopped, 1 when
// there is no output device or it failed (`error` says so), and
// kDropoutStatus when it played to the end but the listener heard gaps.
inline constexpr int kDropoutStatus = 3;
int PlayWithoutWindow(std::optional<double> seconds, std::string& error);
