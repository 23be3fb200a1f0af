#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace platform {

class TForm;

// The title of the application: it titles every message box.
const std::wstring& ApplicationTitle();
void SetApplicationTitle(const std::string& utf8);

// The classic dialog font, "MS Sans Serif" at 8 points (11 pixels), made
// once and kept for the run.
HFONT ClassicFont(bool bold = false);

// The application object: Windows' common controls and the message loop.
class TApplication {
 public:
  TApplication();

  void SetTitle(const std::string& utf8) { SetApplicationTitle(utf8); }
  // The first form created becomes the main form: closing it ends Run().
  template <class Form>
  void CreateForm(std::unique_ptr<Form>& form) {
    form = std::make_unique<Form>();
    if (mainForm_ == nullptr) mainForm_ = form.get();
  }
  TForm* MainForm() const { return mainForm_; }
  // Shows the main form and runs the message loop until it closes.
  int Run();

 private:
  TForm* mainForm_ = nullptr;
};

// Runs the messages of this thread until the main form is closed; Tab and
// the arrow keys move between the form's controls as in a dialog.
int RunMessageLoop(HWND form);

}  // namespace platform
