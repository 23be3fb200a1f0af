#include "ui/Form1.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <optional>
#include <string>
#include <system_error>

#include "platform/PrintableText.h"
#include "platform/WaveOut.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/TApplication.h"
#include "platform/qt/TRadioGroup.h"
#include "platform/qt/TSpinEdit.h"
#include "platform/qt/UiWakeUp.h"
#include "playback/ServiceThread.h"
#include "playback/StackConversion.h"
#include "signal/AudibleFrequency.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"

namespace {

const QStringList kSignalKinds = {QStringLiteral("тишина"), QStringLiteral("синус"),
                                  QStringLiteral("меандр")};

template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QGroupBox* MakeChannelBox(QWidget* parent, const char* name, const QString& caption, int left) {
  auto* box = Place(new QGroupBox(caption, parent), name, left, 16, 217, 177);
  box->setFont(platform::ClassicFont(true));
  return box;
}

platform::TSpinEdit* MakeSpinEdit(QWidget* parent, const char* name, int left, int top, int width,
                                  std::int32_t min, std::int32_t max, std::int32_t increment,
                                  std::int32_t value) {
  auto* edit = Place(new platform::TSpinEdit(parent), name, left, top, width, 22);
  edit->setFont(platform::ClassicFont());
  edit->SetMinValue(min);
  edit->SetMaxValue(max);
  edit->SetIncrement(increment);
  edit->SetValue(value);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int top, int width) {
  auto* label = Place(new QLabel(text, parent), name, 16, top, width, 13);
  label->setFont(platform::ClassicFont());
  return label;
}

platform::TRadioGroup* MakeKindGroup(QWidget* parent, const char* name) {
  auto* group = Place(new platform::TRadioGroup(parent), name, 16, 24, 177, 65);
  group->setTitle(QStringLiteral("Тип сигнала"));
  group->setFont(platform::ClassicFont());
  group->SetItems(kSignalKinds);
  group->SetItemIndex(0);
  return group;
}

// One channel's panel: its names, its caption and where it stands.
struct PanelDesign {
  const char *box, *frequencyLabel, *levelLabel, *frequency, *level, *kind;
  QString caption;
  int left;
};

struct Panel {
  QGroupBox* box;
  QLabel *frequencyLabel, *levelLabel;
  platform::TSpinEdit *frequency, *level;
  platform::TRadioGroup* kind;
};

Panel MakePanel(QWidget* parent, const PanelDesign& d) {
  Panel p{};
  p.box = MakeChannelBox(parent, d.box, d.caption, d.left);
  p.frequencyLabel = MakeLabel(p.box, d.frequencyLabel, QStringLiteral("Частота сигнала, Гц"), 110, 104);
  p.levelLabel = MakeLabel(p.box, d.levelLabel, QStringLiteral("Уровень сигнала"), 141, 88);
  p.frequency = MakeSpinEdit(p.box, d.frequency, 128, 104, 65, 100, 20000, 10, 1000);
  p.level = MakeSpinEdit(p.box, d.level, 120, 136, 73, 0, 32767, 200, 20000);
  p.kind = MakeKindGroup(p.box, d.kind);
  return p;
}

// A frequency field's value as the generator may play it with the kind
// chosen: never below the audio band, whatever is typed on the way to a
// number, and no meander whose harmonics fold to DC.
std::int32_t SoundingFrequency(const platform::TSpinEdit& field, std::int32_t kind) {
  return AudibleFrequency(kind, field.Value(), field.MinValue(), PlayFormat.rate);
}

// A new kind for a channel. The kind is its own setting; only where the
// field's frequency is one the new kind must not play (a meander whose
// harmonics fold to DC) does the frequency first become the field's
// minimum, and where the old kind could not play it and the new one can,
// it comes back after the kind has changed.
void WriteKind(std::atomic<std::int32_t>& kindSetting, std::atomic<std::int32_t>& frequencySetting,
               const platform::TSpinEdit& field, std::int32_t kind) {
  const std::int32_t oldKind = ReadSetting(kindSetting), typed = field.Value();
  const bool newPlays = HarmonicBelowAudioBand(kind, typed, PlayFormat.rate) == 0;
  const bool oldPlayed = HarmonicBelowAudioBand(oldKind, typed, PlayFormat.rate) == 0;
  if (!newPlays && ReadSetting(frequencySetting) == typed) WriteSetting(frequencySetting, field.MinValue());
  WriteSetting(kindSetting, kind);
  if (newPlays && !oldPlayed && ReadSetting(frequencySetting) == field.MinValue())
    WriteSetting(frequencySetting, typed);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  deviceFailed_ = new platform::UiWakeUp(this);
  connect(deviceFailed_, &platform::UiWakeUp::Woken, this, &TForm1::PlaybackDeviceFailed);
  dropoutReported_ = new platform::UiWakeUp(this);
  connect(dropoutReported_, &platform::UiWakeUp::Woken, this, &TForm1::PrintDropouts);
  LoadDescription();
  ConnectHandlers();
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

// The window as designed. Nothing here reaches a handler: they are
// connected afterwards.
void TForm1::LoadDescription() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Генератор  Разработка для проекта KORVEL - ТИЗ"));
  setFont(platform::ClassicFont());
  move(440, 325);
  resize(465, 247);

  btnPlay = Place(new QPushButton(QStringLiteral("Пуск"), this), "btnPlay", 56, 208, 89, 25);
  btnStop = Place(new QPushButton(QStringLiteral("Стоп"), this), "btnStop", 312, 208, 89, 25);

  const Panel left = MakePanel(this, {"GroupBox1", "Label3", "Label4", "seLfreq", "seLLev", "rgL",
                                      QStringLiteral("Левый канал"), 8});
  GroupBox1 = left.box;
  Label3 = left.frequencyLabel;
  Label4 = left.levelLabel;
  seLfreq = left.frequency;
  seLLev = left.level;
  rgL = left.kind;

  const Panel right = MakePanel(this, {"GroupBox2", "Label6", "Label7", "seRfreq", "seRLev", "rgR",
                                       QStringLiteral("Правый канал"), 240});
  GroupBox2 = right.box;
  Label6 = right.frequencyLabel;
  Label7 = right.levelLabel;
  seRfreq = right.frequency;
  seRLev = right.level;
  rgR = right.kind;

  // Tab order: the buttons, then each panel's frequency, level and kind.
  setTabOrder(btnPlay, btnStop);
  setTabOrder(btnStop, seLfreq);
  setTabOrder(seLfreq, seLLev);
  setTabOrder(seLLev, rgL);
  setTabOrder(rgL, seRfreq);
  setTabOrder(seRfreq, seRLev);
  setTabOrder(seRLev, rgR);
}

void TForm1::ConnectHandlers() {
  connect(btnPlay, &QPushButton::clicked, this, &TForm1::btnPlayClick);
  connect(btnStop, &QPushButton::clicked, this, &TForm1::btnStopClick);
  connect(rgL, &platform::TRadioGroup::Click, this, &TForm1::cbLtypChange);
  connect(rgR, &platform::TRadioGroup::Click, this, &TForm1::cbRTypChange);
  connect(seLfreq, &platform::TSpinEdit::Change, this, &TForm1::seLfreqChange);
  connect(seRfreq, &platform::TSpinEdit::Change, this, &TForm1::seRfreqChange);
  connect(seLLev, &platform::TSpinEdit::Change, this, &TForm1::seLLevChange);
  connect(seRLev, &platform::TSpinEdit::Change, this, &TForm1::seRLevChange);
}

void TForm1::FormCreate() {
  rgL->SetItemIndex(Sine);
  rgR->SetItemIndex(Sine);
}

void TForm1::FormDestroy() {
  ServiceThread.reset();
  PrintDropouts();  // what the last run reported as it ended
}

void TForm1::btnPlayClick() {
  // One worker at a time: a worker still in the slot is stopped and waited
  // for first, so the device is free for the probe and the new run, and the
  // waveforms restart at phase zero.
  if (ServiceThread) {
    ServiceThread->Terminate();
    ServiceThread->WaitFor();
  }
  const platform::WaveFormat format = StereoWaveFormat(PlayFormat);
  if (platform::WaveOutProbe(0, format) != platform::WaveResult::Ok) {
    platform::ShowMessage(QStringLiteral("Ошибка аудиоустройства"));
    return;
  }
  WriteSetting(Lfreq, SoundingFrequency(*seLfreq, rgL->ItemIndex()));
  WriteSetting(Rfreq, SoundingFrequency(*seRfreq, rgR->ItemIndex()));
  WriteSetting(Ltyp, rgL->ItemIndex());
  WriteSetting(Rtyp, rgR->ItemIndex());
  WriteSetting(LLev, seLLev->Value());
  WriteSetting(RLev, seRLev->Value());
  Ltime = 0.0;
  Rtime = 0.0;
  const std::uint64_t run = failure_.Start();
  try {
    // The worker only reports; the box is shown from the UI thread's loop.
    ServiceThread = std::make_unique<TServiceThread>(
        [this, run](const std::string& reason) {
          failure_.Failed(run, reason);
          deviceFailed_->Post();
        },
        [this](const PlaybackDropout& dropout) {
          dropouts_.Push(dropout);
          dropoutReported_->Post();
        },
        std::nullopt,
        [this](std::uint32_t rate) {
          resampledTo_.store(rate, std::memory_order_release);
          dropoutReported_->Post();
        },
        [this](const char* format, const char* stack) {
          narrowedBy_.store(stack, std::memory_order_relaxed);
          narrowedTo_.store(format, std::memory_order_release);
          dropoutReported_->Post();
        },
        [this](const char* stack) {
          sharedOn_.store(stack, std::memory_order_release);
          dropoutReported_->Post();
        });
  } catch (const std::system_error& error) {
    // The slot keeps the worker it held, which has ended.
    platform::ShowMessage(QStringLiteral("Thread creation error: %1").arg(QString::fromLocal8Bit(error.what())));
  }
}

void TForm1::PlaybackDeviceFailed() {
  const std::optional<std::string> reason = failure_.Take();
  if (!reason) return;
  // The box says that it failed; stderr says why, as -n does.
  WriteToStderrIfRoom("signal-generator: the audio output device failed: " + platform::PrintableText(*reason) + "\n");
  platform::ShowMessage(QStringLiteral("Ошибка аудиоустройства"));
}

void TForm1::PrintDropouts() {
  if (const std::uint32_t rate = resampledTo_.exchange(0, std::memory_order_acq_rel); rate != 0)
    WriteToStderrIfRoom(ResampledLine(rate, static_cast<std::uint32_t>(PlayFormat.rate)));
  if (const char* format = narrowedTo_.exchange(nullptr, std::memory_order_acq_rel); format != nullptr)
    WriteToStderrIfRoom(NarrowedLine(format, narrowedBy_.load(std::memory_order_relaxed)));
  if (const char* stack = sharedOn_.exchange(nullptr, std::memory_order_acq_rel); stack != nullptr)
    WriteToStderrIfRoom(SharedLine(stack));
  std::uint64_t count = 0, frames = 0;
  ::PrintDropouts(dropouts_, count, frames);
}

void TForm1::btnStopClick() {
  // A failure not yet shown, or reported from now on, is no news once the
  // user has stopped.
  failure_.Stop();
  if (ServiceThread) ServiceThread->Terminate();
}

void TForm1::cbLtypChange() { WriteKind(Ltyp, Lfreq, *seLfreq, rgL->ItemIndex()); }
void TForm1::cbRTypChange() { WriteKind(Rtyp, Rfreq, *seRfreq, rgR->ItemIndex()); }
void TForm1::seLfreqChange() { WriteSetting(Lfreq, SoundingFrequency(*seLfreq, rgL->ItemIndex())); }
void TForm1::seRfreqChange() { WriteSetting(Rfreq, SoundingFrequency(*seRfreq, rgR->ItemIndex())); }
void TForm1::seLLevChange() { WriteSetting(LLev, seLLev->Value()); }
void TForm1::seRLevChange() { WriteSetting(RLev, seRLev->Value()); }
