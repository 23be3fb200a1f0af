#pragma once

#include <QLineEdit>
#include <cstdint>

#include "platform/Controls.h"

class QToolButton;

namespace platform {

// A numeric field with up and down arrows, with the rules of a classic
// spin edit rather than QSpinBox's:
// - Value() is the integer written in the field, or MinValue() when the
//   text is no integer (empty, "abc", "1.5", beyond 32 bits); it is not
//   limited to the range while the user types.
// - The arrows and the Up/Down keys step by Increment() and limit the
//   result to MinValue()..MaxValue(); a held arrow repeats after 400 ms,
//   then every 100 ms.
// - Leaving the field limits a typed number to the range; empty or
//   non-numeric text is left as it is.
// - Only digits, '+', '-', the locale's decimal separator and control
//   characters other than Enter can be typed; other keys beep and are
//   dropped. Pasted text is not filtered.
// - Change() is emitted on every change of the text: keys, pastes, steps.
class TSpinEdit : public QLineEdit, public NumberControl {
  Q_OBJECT

 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  std::int32_t MinValue() const override { return minValue_; }
  std::int32_t MaxValue() const { return maxValue_; }
  std::int32_t Increment() const { return increment_; }
  void SetMinValue(std::int32_t value) { minValue_ = value; }
  void SetMaxValue(std::int32_t value) { maxValue_ = value; }
  void SetIncrement(std::int32_t value) { increment_ = value; }

  std::int32_t Value() const override;
  // Writes the value, limited to the range, into the field.
  void SetValue(std::int64_t value);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

  // The integer a text stands for, if it is one: an optional sign and
  // decimal digits, within 32 bits.
  static bool ParseInteger(const QString& text, std::int32_t& value);
  // A typed character the field accepts.
  static bool IsValidChar(QChar c, QChar decimalSeparator);

 signals:
  void Change();
  // A key was refused (the system beep cannot be observed everywhere).
  void Beeped();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::int32_t CheckValue(std::int64_t value) const;
  void StepBy(std::int64_t delta);
  void Beep();

  std::int32_t minValue_ = 0;
  std::int32_t maxValue_ = 0;
  std::int32_t increment_ = 1;
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace platform
