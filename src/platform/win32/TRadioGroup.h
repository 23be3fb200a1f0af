#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/win32/TForm.h"

namespace platform {

// A captioned group of radio buttons whose value is the index of the chosen
// item (-1 for none). OnClick runs on every change of the index, whether
// the user or the program made it. Tab reaches the group on its chosen
// item; the arrow keys move between the items.
class TRadioGroup : public TControl, public ChoiceControl {
 public:
  TRadioGroup(TForm& form, std::string name, const std::string& caption, const RECT& bounds);

  void SetItems(const std::vector<std::string>& items);
  int ItemIndex() const override { return itemIndex_; }
  void SetItemIndex(int index) override;
  HWND Item(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }

  std::function<void()> OnClick;

 private:
  void Command(HWND from, WORD code) override;
  void Chosen(int index);

  RECT bounds_;
  std::vector<HWND> items_;
  int itemIndex_ = -1;
};

}  // namespace platform
