#pragma once

#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "signal/StreamFormat.h"

// Writes `seconds` of the signal the window would play from "Пуск" with the
// current generator settings (the same blocks, the same clocks) in `format`
// to `path`, in the container its extension names: WAV (RF64 past 4 GiB),
// FLAC, AIFF, CAF or Wave64; WAV on standard output for "-" and into a
// FIFO or a device. Without `seconds`, a pipe or a device gets an endless
// stream (until a signal, or its reader leaves); a file needs a length. A
// file is written unnamed (or under a temporary name) in the folder of the
// file a link names and takes the name when complete; a run interrupted by
// SIGINT or SIGTERM leaves nothing. Returns the exit status; on failure
// `error` says why in one line.
int RenderToFile(const std::string& path, std::optional<double> seconds, const StreamFormat& format,
                 std::string& error);
