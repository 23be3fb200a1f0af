// The window on Windows' own controls.
#include <memory>

#include "app/ChannelSettings.h"
#include "app/Window.h"
#include "platform/win32/ShutdownSignals.h"
#include "platform/win32/TApplication.h"
#include "platform/win32/TRadioGroup.h"
#include "platform/win32/TSpinEdit.h"
#include "ui/Form1Win32.h"

namespace {

void SetControls(TForm1& form, const Channel& left, const Channel& right) {
  form.rgL->SetItemIndex(left.kind);
  form.seLfreq->SetValue(left.frequency);
  form.seLLev->SetValue(left.level);
  form.rgR->SetItemIndex(right.kind);
  form.seRfreq->SetValue(right.frequency);
  form.seRLev->SetValue(right.level);
}

}  // namespace

int RunWindow(int, char**, const CommandLine& options) {
  platform::TApplication Application;
  Application.SetTitle("Генератор сигнала");
  std::unique_ptr<TForm1> Form1;
  Application.CreateForm(Form1);
  if (options.left || options.right) SetControls(*Form1, Chosen(options.left), Chosen(options.right));
  // Posted now, handled by the loop once the window shows.
  if (options.play) {
    Form1->OnPost(TForm1::kFreeSlot, [&Form1] { Form1->btnPlayClick(); });
    Form1->Post(TForm1::kFreeSlot);
  }
  platform::ShutdownSignals shutdown(Form1->Handle());
  const int result = Application.Run();
  Form1.reset();
  shutdown.WindowClosed();
  return result;
}

void PrepareWindowEnvironment() {}

// A build with this window has no program with Qt to hand --plot to: the
// run goes on here (and says whether this build can draw).
std::optional<int> HandOverPlottedRun(char**) { return std::nullopt; }
