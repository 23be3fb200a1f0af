#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text the program did not write itself (a device's name or description,
// which any local client or a Bluetooth device's owner can set; a file
// name; an argument), made safe to print on a terminal: control
// characters (C0, DEL and C1), bytes that are not UTF-8 and the backslash
// are written as C escapes (\n, \t, \\, \x1b ...), so that nothing printed
// can move the cursor, change colours or hide text. Everything else, Cyrillic
// included, passes as it is.
std::string PrintableText(std::string_view text);

}  // namespace platform
