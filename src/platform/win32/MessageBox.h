#pragma once

#include <string>

namespace platform {

// A modal message centred on the screen, without an icon, with one OK
// button, titled with the application title. Returns once it is closed.
void ShowMessage(const std::string& utf8);

}  // namespace platform
