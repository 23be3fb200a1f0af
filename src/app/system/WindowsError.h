#pragma once

#include <windows.h>

#include <string>

// The system's words for a Win32 error code, in UTF-8, without the final
// full stop and line end ("Access denied").
std::string WindowsErrorText(DWORD error);
