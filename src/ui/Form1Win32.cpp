/*
 * Builds the main window out of the design's control table and hands its events to the shared
 * handlers. The constructor registers the two wake-up slots, makes the controls, finds them again
 * by name to fill the fields, passes the inputs to Bind, connects the events and runs FormCreate
 * last. That order matters, as each step uses what the one before has set up. Device failures and
 * dropouts come back through Post, whose slots lead to the matching handler.
 */
#include "ui/Form1Win32.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win32/MessageBox.h"
#include "platform/win32/StdControls.h"
#include "platform/win32/TRadioGroup.h"
#include "platform/win32/TSpinEdit.h"
#include "ui/Form1Design.h"

namespace {

// Windows' group boxes hold nothing: what the design puts in a box is the
// form's, at the box's place plus its own.
RECT FormBounds(const form1::Control& d) {
  // A control whose parent is the form keeps its place; otherwise the box's corner is added once.
  // A control at 10, 20 in a box at 100, 50 lands at 110, 70. The box's own place is taken as the
  // form's, so boxes must not be nested.
  int left = d.bounds.left, top = d.bounds.top;
  if (std::strcmp(d.parent, form1::kName) != 0) {
    for (const form1::Control& parent : form1::kControls) {
      if (std::strcmp(parent.name, d.parent) == 0) {
        left += parent.bounds.left;
        top += parent.bounds.top;
      }
    }
  }
  // RECT holds edges, not sizes, hence the sums.
  return {left, top, left + d.bounds.width, top + d.bounds.height};
}

void MakeControl(platform::TForm& form, const form1::Control& d) {
  const RECT bounds = FormBounds(d);
  switch (d.kind) {
    case form1::Kind::Button:
      form.Add<platform::TButton>(d.name, d.caption, bounds);
      break;
    case form1::Kind::GroupBox:
      form.Add<platform::TGroupBox>(d.name, d.caption, bounds, d.bold);
      break;
    case form1::Kind::Label:
      form.Add<platform::TLabel>(d.name, d.caption, bounds);
      break;
    case form1::Kind::SpinEdit: {
      auto* edit = form.Add<platform::TSpinEdit>(d.name, bounds);
      edit->SetMinValue(d.range.min);
      edit->SetMaxValue(d.range.max);
      edit->SetIncrement(d.range.increment);
      edit->SetValue(d.range.value);
      break;
    }
    case form1::Kind::RadioGroup: {
      auto* group = form.Add<platform::TRadioGroup>(d.name, d.caption, bounds);
      // Both groups take their items from the same table, so an item's index is also its index in
      // kSignalKinds.
      group->SetItems(std::vector<std::string>(std::begin(form1::kSignalKinds), std::end(form1::kSignalKinds)));
      group->SetItemIndex(0);
      break;
    }
  }
}

// Windows' tab order is the order in which the controls are made: the
// design's table must list the controls that take the focus in its tab
// order.
constexpr bool TableIsInTabOrder() {
  // Counts the focusable controls matched so far. The length is tested before the name, so one
  // control too many fails without reading past kTabOrder; one too few fails at the final
  // comparison.
  std::size_t next = 0;
  for (const form1::Control& d : form1::kControls) {
    if (d.kind == form1::Kind::GroupBox || d.kind == form1::Kind::Label) continue;
    if (next == std::size(form1::kTabOrder) || std::string_view(d.name) != form1::kTabOrder[next]) return false;
    ++next;
  }
  return next == std::size(form1::kTabOrder);
}
static_assert(TableIsInTabOrder());

// The type of the field passed in picks the class to cast to. A control of another class leaves
// the field null, and ConnectHandlers dereferences its fields unchecked, so names and classes must
// agree with the design's table.
template <class Control>
void FindControl(const platform::TForm& form, const char* name, Control*& control) {
  control = dynamic_cast<Control*>(form.Find(name));
}

}  // namespace

TForm1::TForm1()
    : TForm(form1::kName, form1::kCaption, form1::kBounds.left, form1::kBounds.top, form1::kBounds.width,
            form1::kBounds.height) {
  OnPost(kDeviceFailedSlot, [this] { PlaybackDeviceFailed(); });
  OnPost(kDropoutSlot, [this] { PrintDropouts(); });
  LoadDescription();
  Bind({seLfreq, seLLev, seRfreq, seRLev, rgL, rgR});
  ConnectHandlers();
  FormCreate();
}

// Runs while both base classes are still whole, since they are destroyed after this body.
TForm1::~TForm1() { FormDestroy(); }

// The window as designed, made in the table's order, which is the tab
// order. Nothing here reaches a handler: they are connected afterwards.
void TForm1::LoadDescription() {
  for (const form1::Control& d : form1::kControls) MakeControl(*this, d);
  FindControl(*this, "btnPlay", btnPlay);
  FindControl(*this, "btnStop", btnStop);
  FindControl(*this, "GroupBox1", GroupBox1);
  FindControl(*this, "Label3", Label3);
  FindControl(*this, "Label4", Label4);
  FindControl(*this, "seLfreq", seLfreq);
  FindControl(*this, "seLLev", seLLev);
  FindControl(*this, "rgL", rgL);
  FindControl(*this, "GroupBox2", GroupBox2);
  FindControl(*this, "Label6", Label6);
  FindControl(*this, "Label7", Label7);
  FindControl(*this, "seRfreq", seRfreq);
  FindControl(*this, "seRLev", seRLev);
  FindControl(*this, "rgR", rgR);
}

void TForm1::ConnectHandlers() {
  btnPlay->OnClick = [this] { btnPlayClick(); };
  btnStop->OnClick = [this] { btnStopClick(); };
  rgL->OnClick = [this] { cbLtypChange(); };
  rgR->OnClick = [this] { cbRTypChange(); };
  seLfreq->OnChange = [this] { seLfreqChange(); };
  seRfreq->OnChange = [this] { seRfreqChange(); };
  seLLev->OnChange = [this] { seLLevChange(); };
  seRLev->OnChange = [this] { seRLevChange(); };
}

// The qualifier is needed: a bare ShowMessage would find this member and call itself without end.
void TForm1::ShowMessage(const std::string& text) { platform::ShowMessage(text); }
void TForm1::WakeForDeviceFailure() noexcept { Post(kDeviceFailedSlot); }
void TForm1::WakeForDropouts() noexcept { Post(kDropoutSlot); }
