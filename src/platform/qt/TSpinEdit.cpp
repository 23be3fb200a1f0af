#include "platform/qt/TSpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>
#include <string_view>

#include "platform/SpinEditRules.h"

namespace platform {

namespace {

constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;
constexpr int kArrowWidth = 15;

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRepeat(true);
  button->setAutoRepeatDelay(kRepeatDelayMs);
  button->setAutoRepeatInterval(kRepeatIntervalMs);
  button->setCursor(Qt::ArrowCursor);
  return button;
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QLineEdit(parent), up_(MakeArrow(this, Qt::UpArrow)), down_(MakeArrow(this, Qt::DownArrow)) {
  setTextMargins(0, 0, kArrowWidth, 0);
  connect(this, &QLineEdit::textChanged, this, &TSpinEdit::Change);
  // A click on an arrow also puts the focus in the field, as a spin edit does.
  connect(up_, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
  connect(down_, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
  connect(up_, &QToolButton::clicked, this, [this] { StepBy(increment_); });
  connect(down_, &QToolButton::clicked, this, [this] { StepBy(-std::int64_t{increment_}); });
}

bool TSpinEdit::ParseInteger(const QString& text, std::int32_t& value) {
  return spin_edit::ParseInteger(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                     static_cast<std::size_t>(text.size())),
                                 value);
}

bool TSpinEdit::IsValidChar(QChar c, QChar decimalSeparator) {
  return spin_edit::IsValidChar(c.unicode(), decimalSeparator.unicode());
}

std::int32_t TSpinEdit::Value() const {
  std::int32_t value = 0;
  return ParseInteger(text(), value) ? value : minValue_;
}

std::int32_t TSpinEdit::CheckValue(std::int64_t value) const {
  return spin_edit::CheckValue(value, minValue_, maxValue_);
}

void TSpinEdit::SetValue(std::int64_t value) { setText(QString::number(CheckValue(value))); }

void TSpinEdit::StepBy(std::int64_t delta) {
  if (isReadOnly()) {
    Beep();
    return;
  }
  SetValue(std::int64_t{Value()} + delta);
}

void TSpinEdit::Beep() {
  QApplication::beep();
  emit Beeped();
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    StepBy(event->key() == Qt::Key_Up ? std::int64_t{increment_} : -std::int64_t{increment_});
    event->accept();
    return;
  }
  // Shortcuts (Ctrl+V, Ctrl+A ...) and keys without text (arrows, Home)
  // are the line edit's own.
  const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  if (!shortcut) {
    const QString typed = event->text();
    const QString separator = QLocale().decimalPoint();
    const QChar decimal = separator.isEmpty() ? QChar(u'.') : separator.front();
    for (const QChar c : typed) {
      if (!IsValidChar(c, decimal)) {
        Beep();
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  // Another window or a popup taking the focus is not leaving the field.
  const Qt::FocusReason reason = event->reason();
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
    const std::int32_t value = Value();
    if (CheckValue(value) != value) SetValue(value);
  }
  QLineEdit::focusOutEvent(event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  const int inset = 2;
  const int h = height() - 2 * inset;
  const int x = width() - inset - kArrowWidth;
  up_->setGeometry(x, inset, kArrowWidth, h / 2);
  down_->setGeometry(x, inset + h / 2, kArrowWidth, h - h / 2);
}

}  // namespace platform
