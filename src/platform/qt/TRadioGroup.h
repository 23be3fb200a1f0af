#pragma once

#include <QGroupBox>
#include <QStringList>

#include "platform/Controls.h"

class QAbstractButton;
class QButtonGroup;

namespace platform {

// A captioned group of radio buttons whose value is the index of the chosen
// item (-1 for none). Click() is emitted on every change of the index,
// whether the user or the program made it.
class TRadioGroup : public QGroupBox, public ChoiceControl {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  void SetItems(const QStringList& items);
  int ItemIndex() const override { return itemIndex_; }
  void SetItemIndex(int index) override;
  QAbstractButton* Item(int index) const;
  int Count() const;

 signals:
  void Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOutItems();
  void Chosen(int index);

  QButtonGroup* buttons_;
  int itemIndex_ = -1;
};

}  // namespace platform
