#include "platform/win32/StdControls.h"

#include "platform/win32/WideText.h"

namespace platform {

// Every control that is not a radio item begins a group of its own, so
// that the arrow keys move only between the items of a radio group.
TButton::TButton(TForm& form, std::string name, const std::string& caption, const RECT& bounds)
    : TControl(form, std::move(name)) {
  hwnd_ = MakeWindow(L"BUTTON", win32::Wide(caption), BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, bounds);
}

void TButton::Command(HWND, WORD code) {
  if (code == BN_CLICKED && OnClick) OnClick();
}

TGroupBox::TGroupBox(TForm& form, std::string name, const std::string& caption, const RECT& bounds, bool bold)
    : TControl(form, std::move(name)) {
  hwnd_ = MakeWindow(L"BUTTON", win32::Wide(caption), BS_GROUPBOX | WS_GROUP, bounds, bold);
}

TLabel::TLabel(TForm& form, std::string name, const std::string& caption, const RECT& bounds)
    : TControl(form, std::move(name)) {
  hwnd_ = MakeWindow(L"STATIC", win32::Wide(caption), SS_LEFT | SS_NOPREFIX | WS_GROUP, bounds);
}

}  // namespace platform
