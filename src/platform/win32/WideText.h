#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// The program's UTF-8 as Windows' UTF-16, for the controls' captions.
std::wstring Wide(std::string_view utf8);

}  // namespace platform::win32
