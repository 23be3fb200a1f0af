#include "platform/win32/TApplication.h"

#include <commctrl.h>

#include "platform/win32/TForm.h"
#include "platform/win32/WideText.h"

namespace platform {

namespace {

std::wstring& Title() {
  static std::wstring title;
  return title;
}

// Made on first use, freed by the system when the program ends. The
// Cyrillic face of the font: every caption is Russian.
HFONT MakeFont(bool bold) {
  return CreateFontW(-11, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

}  // namespace

const std::wstring& ApplicationTitle() { return Title(); }
void SetApplicationTitle(const std::string& utf8) { Title() = win32::Wide(utf8); }

HFONT ClassicFont(bool bold) {
  static const HFONT normal = MakeFont(false), boldFont = MakeFont(true);
  return bold ? boldFont : normal;
}

TApplication::TApplication() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
}

int TApplication::Run() {
  if (mainForm_ == nullptr) return 0;
  mainForm_->Show();
  return RunMessageLoop(mainForm_->Handle());
}

int RunMessageLoop(HWND form) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace platform
