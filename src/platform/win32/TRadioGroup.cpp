#include "platform/win32/TRadioGroup.h"

#include "platform/win32/TApplication.h"
#include "platform/win32/WideText.h"

namespace platform {

namespace {

// The height of a line of the classic font, where the items begin below
// the caption.
int CaptionHeight(HWND window) {
  HDC dc = GetDC(window);
  const HGDIOBJ old = SelectObject(dc, ClassicFont());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return metrics.tmHeight;
}

}  // namespace

TRadioGroup::TRadioGroup(TForm& form, std::string name, const std::string& caption, const RECT& bounds)
    : TControl(form, std::move(name)), bounds_(bounds) {
  hwnd_ = MakeWindow(L"BUTTON", win32::Wide(caption), BS_GROUPBOX | WS_GROUP, bounds);
}

// Items in one column, sharing the height below the caption evenly, as
// the Qt group lays them out.
void TRadioGroup::SetItems(const std::vector<std::string>& items) {
  for (HWND item : items_) DestroyWindow(item);
  items_.clear();
  itemIndex_ = -1;
  if (items.empty()) return;
  const int top = CaptionHeight(hwnd_), left = 8;
  const int width = bounds_.right - bounds_.left, height = bounds_.bottom - bounds_.top;
  const int rowHeight = (height - top - 4) / static_cast<int>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int y = bounds_.top + top + static_cast<int>(i) * rowHeight;
    const RECT row{bounds_.left + left, y, bounds_.left + width - 4, y + rowHeight};
    // The first item begins the group; the tab stop is on the chosen one.
    const DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
    items_.push_back(MakeWindow(L"BUTTON", win32::Wide(items[i]), style, row));
  }
}

HWND TRadioGroup::Item(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

void TRadioGroup::SetItemIndex(int index) {
  if (index == itemIndex_) return;
  if (Item(index) == nullptr) index = -1;
  for (int i = 0; i < Count(); ++i)
    SendMessageW(items_[static_cast<std::size_t>(i)], BM_SETCHECK, i == index ? BST_CHECKED : BST_UNCHECKED, 0);
  Chosen(index);
}

void TRadioGroup::Command(HWND from, WORD code) {
  if (code != BN_CLICKED) return;
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)] == from && SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED)
      Chosen(i);
}

void TRadioGroup::Chosen(int index) {
  if (index == itemIndex_) return;
  itemIndex_ = index;
  // Tab comes to the group on its chosen item (on the first while none is).
  for (int i = 0; i < Count(); ++i) {
    HWND item = items_[static_cast<std::size_t>(i)];
    const LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE);
    const bool stop = i == (index < 0 ? 0 : index);
    SetWindowLongPtrW(item, GWL_STYLE, stop ? style | WS_TABSTOP : style & ~LONG_PTR{WS_TABSTOP});
  }
  if (OnClick) OnClick();
}

}  // namespace platform
