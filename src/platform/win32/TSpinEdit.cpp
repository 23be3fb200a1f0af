#include "platform/win32/TSpinEdit.h"

#include <commctrl.h>

#include <string_view>

#include "platform/SpinEditRules.h"

namespace platform {

namespace {

constexpr int kArrowWidth = 15;

std::u16string_view Utf16(const std::wstring& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

char16_t DecimalSeparator() {
  wchar_t separator[8] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) < 2) return u'.';
  return static_cast<char16_t>(separator[0]);
}

}  // namespace

TSpinEdit::TSpinEdit(TForm& form, std::string name, const RECT& bounds) : TControl(form, std::move(name)) {
  hwnd_ = MakeWindow(L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP | WS_CLIPCHILDREN, bounds, false,
                     WS_EX_CLIENTEDGE);
  // The arrows stand inside the field's frame, at its right edge; the
  // text keeps clear of them.
  RECT client;
  GetClientRect(hwnd_, &client);
  upDown_ = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, client.right - kArrowWidth, 0,
                            kArrowWidth, client.bottom, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  // A range of its own that no step reaches the end of: every press
  // reports, and the field does the stepping.
  SendMessageW(upDown_, UDM_SETRANGE32, 0, 100);
  SendMessageW(upDown_, UDM_SETPOS32, 0, 50);
  SendMessageW(hwnd_, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, kArrowWidth + 1));
  SetWindowSubclass(hwnd_, &TSpinEdit::EditProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

std::wstring TSpinEdit::Text() const {
  const int length = GetWindowTextLengthW(hwnd_);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), length + 1)));
  return text;
}

void TSpinEdit::SetText(const std::wstring& text) { SetWindowTextW(hwnd_, text.c_str()); }

std::int32_t TSpinEdit::Value() const {
  std::int32_t value = 0;
  return spin_edit::ParseInteger(Utf16(Text()), value) ? value : minValue_;
}

void TSpinEdit::SetValue(std::int64_t value) {
  SetText(std::to_wstring(spin_edit::CheckValue(value, minValue_, maxValue_)));
}

void TSpinEdit::StepBy(std::int64_t delta) { SetValue(std::int64_t{Value()} + delta); }

void TSpinEdit::Beep() {
  MessageBeep(MB_OK);
  if (OnBeep) OnBeep();
}

void TSpinEdit::Command(HWND, WORD code) {
  if (code == EN_CHANGE && OnChange) OnChange();
}

LRESULT CALLBACK TSpinEdit::EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR self) {
  (void)edit;
  return reinterpret_cast<TSpinEdit*>(self)->EditMessage(message, wParam, lParam);
}

LRESULT TSpinEdit::EditMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) {
        StepBy(wParam == VK_UP ? std::int64_t{increment_} : -std::int64_t{increment_});
        return 0;
      }
      if (wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        SendMessageW(hwnd_, EM_SETSEL, 0, -1);
        return 0;
      }
      break;
    case WM_CHAR:
      // Ctrl+A selected all on its key; its character is no edit.
      if (wParam == 0x01) return 0;
      if (!spin_edit::IsValidChar(static_cast<char16_t>(wParam), DecimalSeparator())) {
        Beep();
        return 0;
      }
      break;
    case WM_KILLFOCUS: {
      // Another window taking the focus is not leaving the field.
      const HWND to = reinterpret_cast<HWND>(wParam);
      if (to != nullptr && GetAncestor(to, GA_ROOT) == GetAncestor(hwnd_, GA_ROOT)) {
        const std::int32_t value = Value();
        if (spin_edit::CheckValue(value, minValue_, maxValue_) != value) SetValue(value);
      }
      break;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == upDown_ && header->code == UDN_DELTAPOS) {
        // A click on an arrow also puts the focus in the field.
        if (GetFocus() != hwnd_) SetFocus(hwnd_);
        const int delta = reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta;
        StepBy(delta > 0 ? std::int64_t{increment_} : -std::int64_t{increment_});
        return TRUE;  // the arrows keep their own position
      }
      break;
    }
    case WM_VSCROLL:
      if (reinterpret_cast<HWND>(lParam) == upDown_) return 0;
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd_, &TSpinEdit::EditProc, 1);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd_, message, wParam, lParam);
}

}  // namespace platform
