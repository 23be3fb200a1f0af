#pragma once

#include <string>

// Windows' UTF-16 and the program's UTF-8. A sequence that is not valid
// becomes U+FFFD, as Windows converts it.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
