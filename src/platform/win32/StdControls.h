#pragma once

#include <functional>
#include <string>

#include "platform/win32/TForm.h"

namespace platform {

// A push button; OnClick runs when it is pressed (mouse, Space, Enter).
class TButton : public TControl {
 public:
  TButton(TForm& form, std::string name, const std::string& caption, const RECT& bounds);

  std::function<void()> OnClick;

 private:
  void Command(HWND from, WORD code) override;
};

// A captioned frame around other controls (which are the form's own).
class TGroupBox : public TControl {
 public:
  TGroupBox(TForm& form, std::string name, const std::string& caption, const RECT& bounds, bool bold);
};

// A line of text.
class TLabel : public TControl {
 public:
  TLabel(TForm& form, std::string name, const std::string& caption, const RECT& bounds);
};

}  // namespace platform
