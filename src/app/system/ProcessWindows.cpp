/*
 * Sets up the console and collects the arguments as UTF-8 on Windows.
 */
#include <windows.h>
#include <shellapi.h>

#include "app/system/Process.h"
#include "app/system/WideText.h"

void PrepareProcess() {
  // Messages and device names are UTF-8 ("синус", a Cyrillic file name).
  SetConsoleOutputCP(CP_UTF8);
}

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int k = 0; k < count; ++k) strings_.push_back(Utf8FromWide(wide[k]));
    LocalFree(wide);
  } else {
    strings_.assign(argv, argv + argc);
  }
  // Only once strings_ is complete: growing it could move the strings and leave these pointers
  // dangling.
  for (std::string& text : strings_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}
