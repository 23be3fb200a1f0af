#include "platform/qt/TSpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>
#include <limits>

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
  int i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i == text.size()) return false;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + (c - u'0');
    if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(signedValue);
  return true;
}

bool TSpinEdit::IsValidChar(QChar c, QChar decimalSeparator) {
  const char16_t u = c.unicode();
  if ((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || c == decimalSeparator) return true;
  // Control characters edit the field (Backspace, Escape); Enter does not.
  // Qt reports the Delete key as character 127.
  return (u < 0x20 && u != u'\r') || u == 0x7f;
}

std::int32_t TSpinEdit::Value() const {
  std::int32_t value = 0;
  return ParseInteger(text(), value) ? value : minValue_;
}

std::int32_t TSpinEdit::CheckValue(std::int64_t value) const {
  // A field whose range is empty (min == max) is not limited.
  if (maxValue_ != minValue_) {
    if (value < minValue_) return minValue_;
    if (value > maxValue_) return maxValue_;
  }
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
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
