#pragma once

#include <optional>

#include "app/CommandLine.h"

// The window, where this system's build has one: set from the options
// (channels, -p), run until it is closed; the exit status. In the entry
// point built without Qt (QtProgramHandOver.cpp) the program with Qt
// takes the process over to do it.
int RunWindow(int argc, char** argv, const CommandLine& options);

// What the window's toolkit must find in the environment before any
// library starts a thread that may read it.
void PrepareWindowEnvironment();

// --plot's pictures are drawn with Qt as well. The entry point without Qt
// hands a run that asks for one to the program with Qt, before anything
// has been probed or played, and does not return unless that program could
// not be started (then the exit status, with why on stderr). A program
// that draws the pictures itself returns nullopt.
std::optional<int> HandOverPlottedRun(char** argv);
