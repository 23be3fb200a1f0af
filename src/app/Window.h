#pragma once

#include "app/CommandLine.h"

// The window, where this system's build has one: set from the options
// (channels, -p), run until it is closed; the exit status.
int RunWindow(int argc, char** argv, const CommandLine& options);

// What the window's toolkit must find in the environment before any
// library starts a thread that may read it.
void PrepareWindowEnvironment();
