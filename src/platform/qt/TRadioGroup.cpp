#include "platform/qt/TRadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace platform {

namespace {

// An item that takes a click anywhere on its row, not just on its circle
// and caption, as radio-group items do on the classic desktop.
class RowRadioButton final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), buttons_(new QButtonGroup(this)) {
  connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) Chosen(id);
  });
}

void TRadioGroup::SetItems(const QStringList& items) {
  for (QAbstractButton* b : buttons_->buttons()) {
    buttons_->removeButton(b);
    delete b;
  }
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new RowRadioButton(items[i], this);
    button->setObjectName(QStringLiteral("%1_item%2").arg(objectName()).arg(i));
    buttons_->addButton(button, i);
  }
  itemIndex_ = -1;
  LayOutItems();
}

QAbstractButton* TRadioGroup::Item(int index) const { return buttons_->button(index); }

int TRadioGroup::Count() const { return static_cast<int>(buttons_->buttons().size()); }

void TRadioGroup::SetItemIndex(int index) {
  if (index == itemIndex_) return;
  if (QAbstractButton* button = buttons_->button(index)) {
    button->setChecked(true);  // reports through idToggled
    return;
  }
  // No item: clear the choice, which an exclusive group does not allow.
  buttons_->setExclusive(false);
  for (QAbstractButton* b : buttons_->buttons()) b->setChecked(false);
  buttons_->setExclusive(true);
  Chosen(-1);
}

void TRadioGroup::Chosen(int index) {
  if (index == itemIndex_) return;
  itemIndex_ = index;
  emit Click();
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  LayOutItems();
}

// Items in one column, sharing the height below the caption evenly.
void TRadioGroup::LayOutItems() {
  const auto items = buttons_->buttons();
  if (items.isEmpty()) return;
  const int top = fontMetrics().height();
  const int left = 8;
  const int available = height() - top - 4;
  const int rowHeight = available / static_cast<int>(items.size());
  for (int i = 0; i < items.size(); ++i) {
    QAbstractButton* b = buttons_->button(i);
    b->setGeometry(left, top + i * rowHeight, width() - left - 4, rowHeight);
  }
}

}  // namespace platform
