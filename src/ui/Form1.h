#pragma once

#include <QWidget>
#include <string>

#include "ui/Form1Handlers.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace platform {
class TRadioGroup;
class UiWakeUp;
class TSpinEdit;
}  // namespace platform

// The main window on Qt Widgets: the controls of the design (ui/Form1Design.h)
// wired to the handlers every toolkit shares (ui/Form1Handlers.h).
class TForm1 : public QWidget, public Form1Handlers {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* btnPlay;
  QPushButton* btnStop;
  QGroupBox* GroupBox1;
  QLabel* Label3;
  QLabel* Label4;
  platform::TSpinEdit* seLfreq;
  platform::TSpinEdit* seLLev;
  platform::TRadioGroup* rgL;
  QGroupBox* GroupBox2;
  QLabel* Label6;
  QLabel* Label7;
  platform::TSpinEdit* seRfreq;
  platform::TSpinEdit* seRLev;
  platform::TRadioGroup* rgR;

 private:
  void LoadDescription();
  void ConnectHandlers();

  void ShowMessage(const std::string& text) override;
  void WakeForDeviceFailure() noexcept override;
  void WakeForDropouts() noexcept override;

  platform::UiWakeUp* deviceFailed_ = nullptr;
  platform::UiWakeUp* dropoutReported_ = nullptr;
};
