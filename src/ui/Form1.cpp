/*
 * Builds the main window from the design table and joins its Qt signals to the shared handlers.
 * Widgets are created by name under their parents, then looked up by that name to fill the form's
 * pointers, which the handlers receive through Bind. User changes travel from a control's signal
 * to a handler; news from a playback worker travels through a wake-up object to the UI thread.
 */
#include "ui/Form1.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <type_traits>

#include "platform/qt/MessageBox.h"
#include "platform/qt/TApplication.h"
#include "platform/qt/TRadioGroup.h"
#include "platform/qt/TSpinEdit.h"
#include "platform/qt/UiWakeUp.h"
#include "ui/Form1Design.h"

namespace {

QWidget* MakeControl(QWidget* parent, const form1::Control& d) {
  const QString caption = QString::fromUtf8(d.caption);
  QWidget* widget = nullptr;
  switch (d.kind) {
    case form1::Kind::Button:
      widget = new QPushButton(caption, parent);
      break;
    case form1::Kind::GroupBox:
      widget = new QGroupBox(caption, parent);
      break;
    case form1::Kind::Label:
      widget = new QLabel(caption, parent);
      break;
    case form1::Kind::SpinEdit: {
      auto* edit = new platform::TSpinEdit(parent);
      edit->SetMinValue(d.range.min);
      edit->SetMaxValue(d.range.max);
      edit->SetIncrement(d.range.increment);
      edit->SetValue(d.range.value);
      widget = edit;
      break;
    }
    case form1::Kind::RadioGroup: {
      auto* group = new platform::TRadioGroup(parent);
      group->setTitle(caption);
      widget = group;
      break;
    }
  }
  // The object name is what LoadDescription later uses to find this widget, both as a parent and
  // as a member.
  widget->setObjectName(QString::fromLatin1(d.name));
  widget->setGeometry(d.bounds.left, d.bounds.top, d.bounds.width, d.bounds.height);
  widget->setFont(platform::ClassicFont(d.bold));
  if (auto* group = qobject_cast<platform::TRadioGroup*>(widget)) {
    // Items take the group's name and font, so they come after both.
    QStringList items;
    for (const char* item : form1::kSignalKinds) items << QString::fromUtf8(item);
    group->SetItems(items);
    // Index 0 is silence; FormCreate selects the sine afterwards.
    group->SetItemIndex(0);
  }
  return widget;
}

}  // namespace

// The order matters: Bind copies the control pointers, so LoadDescription must have filled them,
// and FormCreate selects items through the bound copies.
TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  deviceFailed_ = new platform::UiWakeUp(this);
  connect(deviceFailed_, &platform::UiWakeUp::Woken, this, [this] { PlaybackDeviceFailed(); });
  dropoutReported_ = new platform::UiWakeUp(this);
  connect(dropoutReported_, &platform::UiWakeUp::Woken, this, [this] { PrintDropouts(); });
  LoadDescription();
  Bind({seLfreq, seLLev, seRfreq, seRLev, rgL, rgR});
  ConnectHandlers();
  FormCreate();
}

// FormDestroy has to run in this body, while the wake-up objects and the overrides still exist:
// session_'s callbacks reach them through virtual functions that are pure in Form1Handlers.
TForm1::~TForm1() { FormDestroy(); }

// The window as designed. Nothing here reaches a handler: they are
// connected afterwards.
void TForm1::LoadDescription() {
  // Set before the loop below, which recognises the form as a parent by this name.
  setObjectName(QString::fromLatin1(form1::kName));
  setWindowTitle(QString::fromUtf8(form1::kCaption));
  setFont(platform::ClassicFont());
  move(form1::kBounds.left, form1::kBounds.top);
  resize(form1::kBounds.width, form1::kBounds.height);

  for (const form1::Control& d : form1::kControls) {
    // findChild sees only widgets already made, so a group box must stand above its contents in
    // the table.
    QWidget* parent = objectName() == QLatin1String(d.parent) ? this : findChild<QWidget*>(QLatin1String(d.parent));
    MakeControl(parent, d);
  }
  // The type searched for follows from the pointer passed: btnPlay looks for a QPushButton. A name
  // missing or of another type leaves nullptr.
  const auto find = [this](const char* name, auto*& control) {
    control = findChild<std::remove_reference_t<decltype(*control)>*>(QLatin1String(name));
  };
  find("btnPlay", btnPlay);
  find("btnStop", btnStop);
  find("GroupBox1", GroupBox1);
  find("Label3", Label3);
  find("Label4", Label4);
  find("seLfreq", seLfreq);
  find("seLLev", seLLev);
  find("rgL", rgL);
  find("GroupBox2", GroupBox2);
  find("Label6", Label6);
  find("Label7", Label7);
  find("seRfreq", seRfreq);
  find("seRLev", seRLev);
  find("rgR", rgR);

  QWidget* previous = nullptr;
  for (const char* name : form1::kTabOrder) {
    QWidget* next = findChild<QWidget*>(QLatin1String(name));
    // Chains neighbours pairwise, btnPlay to btnStop, then btnStop to seLfreq, so the pairs must
    // be set in table order.
    if (previous != nullptr) setTabOrder(previous, next);
    previous = next;
  }
}

void TForm1::ConnectHandlers() {
  connect(btnPlay, &QPushButton::clicked, this, [this] { btnPlayClick(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  connect(rgL, &platform::TRadioGroup::Click, this, [this] { cbLtypChange(); });
  connect(rgR, &platform::TRadioGroup::Click, this, [this] { cbRTypChange(); });
  connect(seLfreq, &platform::TSpinEdit::Change, this, [this] { seLfreqChange(); });
  connect(seRfreq, &platform::TSpinEdit::Change, this, [this] { seRfreqChange(); });
  connect(seLLev, &platform::TSpinEdit::Change, this, [this] { seLLevChange(); });
  connect(seRLev, &platform::TSpinEdit::Change, this, [this] { seRLevChange(); });
}

void TForm1::ShowMessage(const std::string& text) { platform::ShowMessage(QString::fromUtf8(text)); }
// Called on a worker's thread, so it only posts; the Woken connection made in the constructor runs
// PlaybackDeviceFailed.
void TForm1::WakeForDeviceFailure() noexcept { deviceFailed_->Post(); }
void TForm1::WakeForDropouts() noexcept { dropoutReported_->Post(); }
