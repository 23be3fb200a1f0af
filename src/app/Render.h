#pragma once

#include <string>

#include "app/CommandLine.h"
#include "signal/StreamFormat.h"

// Writes `seconds` of the signal the window would play from "Пуск" with the
// current generator settings (the same blocks, the same clocks) in `format`
// to `path`:
// WAV (RF64 past 4 GiB), FLAC for a .flac name, WAV on standard output for
// "-". A file is written under a temporary name beside it and renamed when
// complete; a run interrupted by SIGINT or SIGTERM leaves nothing. Returns
// the exit status; on failure `error` says why in one line.
int RenderToFile(const std::string& path, double seconds, const StreamFormat& format, std::string& error);
