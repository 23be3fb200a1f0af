// Signal generator: a two-channel audio test-signal source.
//
// Starts the application, creates the main window and runs the message loop
// until the window is closed; destroying the window then stops playback and
// releases the audio device before the process exits.
#include <memory>

#include "platform/qt/ShutdownSignals.h"
#include "platform/qt/TApplication.h"
#include "ui/Form1.h"

int main(int argc, char** argv) {
  platform::TApplication Application(argc, argv);
  Application.SetTitle(QStringLiteral("Генератор сигнала"));
  // Lets the desktop match the window to its desktop entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("net.siggen.SignalGenerator"));
  std::unique_ptr<TForm1> Form1;
  Application.CreateForm(Form1);
  platform::ShutdownSignals shutdown(Form1.get());
  const int result = Application.Run();
  Form1.reset();
  return result;
}
