#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Controls.h"
#include "platform/win32/TForm.h"

namespace platform {

// A numeric field with up and down arrows (an edit with an up-down control
// inside its right edge), with the rules of a classic spin edit
// (platform/SpinEditRules.h), as the Qt field has them:
// - Value() is the integer written in the field, or MinValue() when the
//   text is no integer; it is not limited to the range while the user types.
// - The arrows and the Up/Down keys step by Increment() and limit the
//   result to MinValue()..MaxValue(); a held arrow repeats.
// - Leaving the field for another control of the window limits a typed
//   number to the range; empty or non-numeric text is left as it is.
// - Only digits, '+', '-', the locale's decimal separator and control
//   characters other than Enter can be typed; other keys beep and are
//   dropped. Pasted text is not filtered.
// - OnChange runs on every change of the text: keys, pastes, steps.
class TSpinEdit : public TControl, public NumberControl {
 public:
  TSpinEdit(TForm& form, std::string name, const RECT& bounds);

  std::int32_t MinValue() const override { return minValue_; }
  std::int32_t MaxValue() const { return maxValue_; }
  std::int32_t Increment() const { return increment_; }
  void SetMinValue(std::int32_t value) { minValue_ = value; }
  void SetMaxValue(std::int32_t value) { maxValue_ = value; }
  void SetIncrement(std::int32_t value) { increment_ = value; }

  std::int32_t Value() const override;
  // Writes the value, limited to the range, into the field.
  void SetValue(std::int64_t value);
  std::wstring Text() const;
  void SetText(const std::wstring& text);
  HWND UpDown() const { return upDown_; }

  std::function<void()> OnChange;
  // A key was refused.
  std::function<void()> OnBeep;

 private:
  static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self);
  LRESULT EditMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(HWND from, WORD code) override;
  void StepBy(std::int64_t delta);
  void Beep();

  std::int32_t minValue_ = 0;
  std::int32_t maxValue_ = 0;
  std::int32_t increment_ = 1;
  HWND upDown_ = nullptr;
};

}  // namespace platform
