#pragma once

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QString>
#include <memory>

#include "platform/qt/DisplayStart.h"
#include "platform/qt/FontConfigWarmUp.h"

namespace platform {

// The title of the application: it names the program to the desktop and
// titles every message box.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The classic dialog font, "MS Sans Serif" at 8 points (11 pixels). Linux
// has no such font; it is substituted by Liberation Sans, which has the
// same widths.
QFont ClassicFont(bool bold = false);
// The family the classic font really resolves to on this system.
QString ClassicFontFamily();

// The application object: the toolkit, the classic look and the icon.
class TApplication {
 public:
  TApplication(int& argc, char** argv);

  void SetTitle(const QString& title) { SetApplicationTitle(title); }
  // The first form created becomes the main form: closing it ends Run().
  template <class Form>
  void CreateForm(std::unique_ptr<Form>& form) {
    form = std::make_unique<Form>();
    if (mainForm_ == nullptr) mainForm_ = form.get();
  }
  QWidget* MainForm() const { return mainForm_; }
  // Shows the main form and runs the message loop until it closes.
  int Run();

 private:
  // Made first, before any other thread (it may set QT_QPA_PLATFORM), to
  // turn the toolkit's abort for want of a display into a message.
  DisplayStart displayStart_;
  // Started next, so that it runs while the toolkit starts.
  FontConfigWarmUp fontConfig_;
  QApplication app_;
  QWidget* mainForm_ = nullptr;
};

// The program's icon: 32 x 32 and 16 x 16 images of 16 colours.
QIcon ApplicationIcon();

}  // namespace platform
