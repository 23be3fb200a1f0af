// The window on Qt Widgets.
#include <QMetaObject>
#include <memory>

#include "app/ChannelSettings.h"
#include "app/Window.h"
#include "platform/qt/DisplayStart.h"
#include "platform/qt/ShutdownSignals.h"
#include "platform/qt/TApplication.h"
#include "platform/qt/TRadioGroup.h"
#include "platform/qt/TSpinEdit.h"
#include "ui/Form1.h"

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

int RunWindow(int argc, char** argv, const CommandLine& options) {
  platform::TApplication Application(argc, argv);
  Application.SetTitle(QStringLiteral("Генератор сигнала"));
  // Lets the desktop match the window to its desktop entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("net.siggen.SignalGenerator"));
  std::unique_ptr<TForm1> Form1;
  Application.CreateForm(Form1);
  if (options.left || options.right) SetControls(*Form1, Chosen(options.left), Chosen(options.right));
  // Queued now, handled by the loop once the window shows.
  if (options.play) QMetaObject::invokeMethod(Form1.get(), [&Form1] { Form1->btnPlayClick(); }, Qt::QueuedConnection);
  platform::ShutdownSignals shutdown(Form1.get());
  const int result = Application.Run();
  Form1.reset();
  return result;
}

// X11 behind a Wayland session the window may not open on.
void PrepareWindowEnvironment() { platform::DisplayStart::PreferAFallbackDisplay(); }

// This program draws --plot's pictures itself.
std::optional<int> HandOverPlottedRun(char**) { return std::nullopt; }
