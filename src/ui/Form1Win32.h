#pragma once

#include <string>

#include "platform/win32/TForm.h"
#include "ui/Form1Handlers.h"

namespace platform {
class TButton;
class TGroupBox;
class TLabel;
class TRadioGroup;
class TSpinEdit;
}  // namespace platform

// The main window on Windows' own controls: the controls of the design
// (ui/Form1Design.h) wired to the handlers every toolkit shares
// (ui/Form1Handlers.h).
class TForm1 : public platform::TForm, public Form1Handlers {
 public:
  TForm1();
  ~TForm1() override;

  platform::TButton* btnPlay;
  platform::TButton* btnStop;
  platform::TGroupBox* GroupBox1;
  platform::TLabel* Label3;
  platform::TLabel* Label4;
  platform::TSpinEdit* seLfreq;
  platform::TSpinEdit* seLLev;
  platform::TRadioGroup* rgL;
  platform::TGroupBox* GroupBox2;
  platform::TLabel* Label6;
  platform::TLabel* Label7;
  platform::TSpinEdit* seRfreq;
  platform::TSpinEdit* seRLev;
  platform::TRadioGroup* rgR;

  // The loop's wake-ups this form uses; the rest are free for its owner.
  static constexpr std::size_t kDeviceFailedSlot = 0, kDropoutSlot = 1, kFreeSlot = 2;

 private:
  void LoadDescription();
  void ConnectHandlers();

  void ShowMessage(const std::string& text) override;
  void WakeForDeviceFailure() noexcept override;
  void WakeForDropouts() noexcept override;
};
