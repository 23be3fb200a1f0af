#include "platform/win32/MessageBox.h"

#include <windows.h>

#include "platform/win32/TApplication.h"
#include "platform/win32/WideText.h"

namespace platform {

void ShowMessage(const std::string& utf8) {
  // No owner: the box is centred on the screen; task-modal, so the
  // thread's windows take no input while it shows.
  MessageBoxW(nullptr, win32::Wide(utf8).c_str(), ApplicationTitle().c_str(), MB_OK | MB_TASKMODAL);
}

}  // namespace platform
