#pragma once

// Whether the picture --plot names can be written, asked before anything
// plays: its folder exists and takes new files, and a file already there is
// a regular one that may be written over. nullopt when it can, else why.
#include <optional>
#include <string>

std::optional<std::string> PlotTargetProblem(const std::string& path);
