// The main window: its design, its handlers and how it drives playback, on
// a scripted audio device.
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/WaveOut.h"
#include "platform/qt/TApplication.h"
#include "platform/qt/TRadioGroup.h"
#include "platform/qt/TSpinEdit.h"
#include "playback/ScriptedWaveOut.h"
#include "playback/ServiceThread.h"
#include "signal/BlockFormat.h"
#include "signal/GenerateSignal.h"
#include "signal/GeneratorSettings.h"
#include "signal/InterleaveChannels.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "ui/Form1.h"

using platform::TRadioGroup;
using platform::TSpinEdit;
using testsupport::AutoPlay;
using testsupport::ScriptedWaveOut;

namespace {

// The casts are tried in turn, and the first that fits decides which text counts as the caption. A
// widget of none of these types gives an empty string, which fails against the non-empty captions
// in the design table.
QString Caption(QWidget* w) {
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<TSpinEdit*>(w)) return e->text();
  return {};
}

// The settings are globals that outlive a form, so without this a test would see the values left
// by the one before it. Zero also serves as a marker: a frequency or level still at 0 was not
// written since.
void ResetSettings() {
  for (auto* s : {&Lfreq, &Rfreq, &Ltyp, &Rtyp, &LLev, &RLev}) WriteSetting(*s, 0);
  Ltime = Rtime = 0.0;
}

// Answers the next modal box: records its title, text, icon and buttons,
// then presses its OK button.
struct ModalBox {
  QString title, text;
  // Starts as a value the window is not expected to use, so the later check for NoIcon passes only
  // if a box was really recorded.
  QMessageBox::Icon icon = QMessageBox::Information;
  int buttons = 0;
  bool seen = false;

  // Call this before the click that opens the box: the click does not return until the box is
  // closed, so the answer has to come from a timer running in the box's own event loop. The timer
  // keeps a pointer to this object, which must therefore stay alive until the box has been
  // answered.
  void AnswerNext() {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The timer repeats every 10 ms, so a tick that comes before the box is up, or while some
      // other modal widget is active, just leaves the work to the next one.
      if (box == nullptr) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = int(box->buttons().size());
      seen = true;
      // The timer is stopped before the click so that it cannot fire again for a later box. It is
      // released with deleteLater because this code runs inside its own signal. The click comes
      // last, after everything has been read from the box, since it closes the box.
      timer->stop();
      timer->deleteLater();
      box->button(QMessageBox::Ok)->click();
    });
    timer->start(10);
  }
};

}  // namespace

// Drives a real TForm1 with simulated mouse and keys, then checks the global settings, the worker
// in ServiceThread and the calls that reached a scripted device. Qt Test runs each private slot as
// a test; a slot ending in _data supplies the rows for the slot of the same name. The settings and
// the worker slot are shared by all the tests, so init and cleanup reset them around every test
// and row.
class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  // Runs once, before all the tests. The message box test later expects this title on the box.
  void initTestCase() { platform::SetApplicationTitle(QStringLiteral("Генератор сигнала")); }
  void init() {
    ResetSettings();
    ServiceThread.reset();
  }
  // Runs after a failed check too, because a failing QVERIFY or QCOMPARE only returns from the
  // test; a worker left in the slot does not reach the next one.
  void cleanup() { ServiceThread.reset(); }

  void windowMatchesTheDesign() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Генератор  Разработка для проекта KORVEL - ТИЗ"));
    // The form is never shown here, so no window manager has had a chance to move or resize it.
    QCOMPARE(form.pos(), QPoint(440, 325));
    QCOMPARE(form.size(), QSize(465, 247));
  }

  // Each geometry is relative to the parent named in its row, not to the window. Both panels
  // therefore have the same inner coordinates, and only the panels differ: the right one starts at
  // 240 and is 217 wide, ending at 457, which leaves the same 8 pixels to the window's edge of 465
  // as the left one has.
  void controlsMatchTheDesign_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    const QString form = "Form1";
    QTest::newRow("btnPlay") << "btnPlay" << form << QRect(56, 208, 89, 25) << "Пуск";
    QTest::newRow("btnStop") << "btnStop" << form << QRect(312, 208, 89, 25) << "Стоп";
    QTest::newRow("GroupBox1") << "GroupBox1" << form << QRect(8, 16, 217, 177) << "Левый канал";
    QTest::newRow("Label3") << "Label3" << "GroupBox1" << QRect(16, 110, 104, 13) << "Частота сигнала, Гц";
    QTest::newRow("Label4") << "Label4" << "GroupBox1" << QRect(16, 141, 88, 13) << "Уровень сигнала";
    QTest::newRow("seLfreq") << "seLfreq" << "GroupBox1" << QRect(128, 104, 65, 22) << "1000";
    QTest::newRow("seLLev") << "seLLev" << "GroupBox1" << QRect(120, 136, 73, 22) << "20000";
    QTest::newRow("rgL") << "rgL" << "GroupBox1" << QRect(16, 24, 177, 65) << "Тип сигнала";
    QTest::newRow("GroupBox2") << "GroupBox2" << form << QRect(240, 16, 217, 177) << "Правый канал";
    QTest::newRow("Label6") << "Label6" << "GroupBox2" << QRect(16, 110, 104, 13) << "Частота сигнала, Гц";
    QTest::newRow("Label7") << "Label7" << "GroupBox2" << QRect(16, 141, 88, 13) << "Уровень сигнала";
    QTest::newRow("seRfreq") << "seRfreq" << "GroupBox2" << QRect(128, 104, 65, 22) << "1000";
    QTest::newRow("seRLev") << "seRLev" << "GroupBox2" << QRect(120, 136, 73, 22) << "20000";
    QTest::newRow("rgR") << "rgR" << "GroupBox2" << QRect(16, 24, 177, 65) << "Тип сигнала";
  }

  void controlsMatchTheDesign() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    TForm1 form;
    // The lookup is by object name and goes through nested children, so it would find a control in
    // the wrong panel as well; the parent check below rules that out.
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY(w != nullptr);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(Caption(w), caption);
    // Captions of the channel panels are bold; everything inside is not.
    const bool panel = name.startsWith(u"GroupBox");
    // The radio groups have a title too, but their names start with "rg", so they are expected in
    // the normal weight.
    QCOMPARE(w->font().bold(), panel);
    // pixelSize is -1 for a font set in points, so this also requires the size to be given in
    // pixels. QFontInfo reports the font actually used rather than the one asked for, so the
    // family check needs Liberation Sans to be installed.
    QCOMPARE(w->font().pixelSize(), 11);
    QCOMPARE(QFontInfo(w->font()).family(), QStringLiteral("Liberation Sans"));
  }

  // These limits belong to the field, not to each keystroke: the typing tests below show values
  // outside 100 to 20000 being sent while the field is still being edited.
  void spinEditRangesMatchTheDesign_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("increment");
    QTest::newRow("seLfreq") << "seLfreq" << 100 << 20000 << 10;
    QTest::newRow("seRfreq") << "seRfreq" << 100 << 20000 << 10;
    QTest::newRow("seLLev") << "seLLev" << 0 << 32767 << 200;
    QTest::newRow("seRLev") << "seRLev" << 0 << 32767 << 200;
  }

  void spinEditRangesMatchTheDesign() {
    QFETCH(QString, name);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, increment);
    TForm1 form;
    auto* e = form.findChild<TSpinEdit*>(name);
    QVERIFY(e != nullptr);
    QCOMPARE(e->MinValue(), min);
    QCOMPARE(e->MaxValue(), max);
    QCOMPARE(e->Increment(), increment);
  }

  void radioGroupsOfferTheThreeKindsAndStartOnSine() {
    TForm1 form;
    for (TRadioGroup* g : {form.rgL, form.rgR}) {
      QCOMPARE(g->Count(), 3);
      QCOMPARE(g->Item(0)->text(), QStringLiteral("тишина"));
      QCOMPARE(g->Item(1)->text(), QStringLiteral("синус"));
      QCOMPARE(g->Item(2)->text(), QStringLiteral("меандр"));
      QCOMPARE(g->ItemIndex(), 1);
      QVERIFY(g->Item(1)->isChecked());
    }
    // Creating the window writes the two kinds and nothing else.
    QCOMPARE(ReadSetting(Ltyp), 1);
    QCOMPARE(ReadSetting(Rtyp), 1);
    QCOMPARE(ReadSetting(Lfreq), 0);
    QCOMPARE(ReadSetting(LLev), 0);
    QCOMPARE(ReadSetting(Rfreq), 0);
    QCOMPARE(ReadSetting(RLev), 0);
  }

  void tabOrderFollowsTheDesign() {
    TForm1 form;
    form.show();
    form.activateWindow();
    // focusWidget returns null while no window of the application is active, so the walk must wait
    // for activation.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.btnPlay->setFocus(Qt::TabFocusReason);
    QStringList order;
    // Each pass notes the focused control and then presses Tab. Eight controls take eight presses,
    // so the last one must wrap round to the button the walk began at.
    for (int i = 0; i < 8; ++i) {
      QWidget* w = QApplication::focusWidget();
      QVERIFY(w != nullptr);
      // A radio group takes the focus on its chosen item.
      order << (qobject_cast<QRadioButton*>(w) ? w->parentWidget()->objectName() : w->objectName());
      QTest::keyClick(w, Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"btnPlay", "btnStop", "seLfreq", "seLLev", "rgL", "seRfreq",
                                 "seRLev", "rgR"}));
    QCOMPARE(QApplication::focusWidget(), form.btnPlay);
  }

  void eachHandlerWritesItsSetting_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("expected");
    // setting: 0 Lfreq, 1 Rfreq, 2 Ltyp, 3 Rtyp, 4 LLev, 5 RLev
    QTest::newRow("seLfreq") << "seLfreq" << "440" << 0 << 440;
    QTest::newRow("seRfreq") << "seRfreq" << "15000" << 1 << 15000;
    QTest::newRow("rgL meander") << "rgL" << "2" << 2 << 2;
    QTest::newRow("rgR silence") << "rgR" << "0" << 3 << 0;
    QTest::newRow("seLLev") << "seLLev" << "1234" << 4 << 1234;
    QTest::newRow("seRLev") << "seRLev" << "32767" << 5 << 32767;
    QTest::newRow("seLfreq while typing") << "seLfreq" << "50" << 0 << 50;
    // An empty field counts as its minimum: 0 for a level, 100 for a frequency.
    QTest::newRow("seLLev cleared") << "seLLev" << "" << 4 << 0;
    QTest::newRow("seRfreq cleared") << "seRfreq" << "" << 1 << 100;
  }

  void eachHandlerWritesItsSetting() {
    QFETCH(QString, control);
    QFETCH(QString, input);
    QFETCH(int, setting);
    QFETCH(int, expected);
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The order must match the numbers in the "setting" column.
    std::atomic<std::int32_t>* settings[] = {&Lfreq, &Rfreq, &Ltyp, &Rtyp, &LLev, &RLev};
    // No control can produce -999, so a correct value afterwards proves that the handler wrote it,
    // even where the expected value is 0.
    WriteSetting(*settings[setting], -999);
    if (auto* group = form.findChild<TRadioGroup*>(control)) {
      QTest::mouseClick(group->Item(input.toInt()), Qt::LeftButton);
    } else {
      auto* edit = form.findChild<TSpinEdit*>(control);
      QVERIFY(edit != nullptr);
      edit->setFocus(Qt::MouseFocusReason);
      // The old text is removed with keys, as a user would do it. In the "cleared" rows nothing is
      // typed after that, so the value checked is the one sent by Delete itself.
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(edit, Qt::Key_Delete);
      QTest::keyClicks(edit, input);
    }
    QCOMPARE(ReadSetting(*settings[setting]), expected);
  }

  // Keystrokes in a frequency field, and the frequency the generator is
  // given after each: what is typed plays as typed, except what would sound
  // below 20 Hz (DC for a meander), which plays as the empty field does.
  void typedFrequenciesNeverReachTheOutputBelowTheAudioBand_data() {
    // "sent" has one value for each key except Home, End and SelectAll. A text of several
    // characters is one key, so only the value after its last character is noted.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("sent");
    // A key is a name (Home, End, Delete, Backspace, SelectAll, Leave) or
    // text to type; the field starts at 1000 with the cursor at its end.
    QTest::newRow("Home, Delete leaves 000") << QStringList{"Home", "Delete"} << QList<int>{100};
    QTest::newRow("150 typed over 1000") << QStringList{"SelectAll", "1", "5", "0"} << QList<int>{100, 100, 150};
    QTest::newRow("50 plays until left") << QStringList{"SelectAll", "5", "0", "Leave"} << QList<int>{100, 50, 100};
    // The text goes 1, 19, 1, empty, 2, 20. Only the last reaches 20 Hz, so the five before it
    // play as 100.
    QTest::newRow("20 is audible, 19 not") << QStringList{"SelectAll", "1", "9", "Backspace", "Backspace", "2", "0"}
                                           << QList<int>{100, 100, 100, 100, 100, 20};
    QTest::newRow("a negative number") << QStringList{"SelectAll", "-", "5", "0", "0"} << QList<int>{100, 100, 100, 100};
    QTest::newRow("zero") << QStringList{"SelectAll", "0"} << QList<int>{100};
    // A sampled tone is heard at its distance from the nearest multiple of the rate. 4 is too low
    // in itself, 44, 441 and 4410 pass, and 44100 lies 0 Hz from the rate, so it plays as 100.
    QTest::newRow("the sample rate folds to 0 Hz") << QStringList{"SelectAll", "4", "4", "1", "0", "0"}
                                                   << QList<int>{100, 44, 441, 4410, 100};
    // 2 * 44100 - 88190 = 10 Hz, below the limit of 20.
    QTest::newRow("twice the rate, less 10 Hz") << QStringList{"SelectAll", "88190"} << QList<int>{100};
    // 44120 - 44100 = 20 Hz, exactly at the limit, so it goes out as typed although it is above
    // the field's maximum.
    QTest::newRow("just outside the fold") << QStringList{"SelectAll", "44120"} << QList<int>{44120};
    QTest::newRow("Backspace to empty") << QStringList{"End", "Backspace", "Backspace", "Backspace", "Backspace"}
                                        << QList<int>{100, 100, 100, 100};
  }

  void typedFrequenciesNeverReachTheOutputBelowTheAudioBand() {
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, sent);
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The folding rows are worked out for one rate, so the format played must use the rate the
    // signal code counts with.
    QCOMPARE(PlayFormat.rate, kSampleRate);
    form.seLfreq->setFocus(Qt::MouseFocusReason);
    form.seLfreq->end(false);
    WriteSetting(Lfreq, -999);
    QList<int> got;
    for (const QString& key : keys) {
      const std::int32_t before = ReadSetting(Lfreq);
      if (key == "Home") QTest::keyClick(form.seLfreq, Qt::Key_Home);
      else if (key == "End") QTest::keyClick(form.seLfreq, Qt::Key_End);
      else if (key == "Delete") QTest::keyClick(form.seLfreq, Qt::Key_Delete);
      else if (key == "Backspace") QTest::keyClick(form.seLfreq, Qt::Key_Backspace);
      else if (key == "SelectAll") QTest::keyClick(form.seLfreq, Qt::Key_A, Qt::ControlModifier);
      else if (key == "Leave") form.seLLev->setFocus(Qt::TabFocusReason);
      else QTest::keyClicks(form.seLfreq, key);
      // Moving the cursor and selecting change no text, and send nothing.
      if (key == "Home" || key == "End" || key == "SelectAll") {
        QCOMPARE(ReadSetting(Lfreq), before);
        continue;
      }
      got.append(ReadSetting(Lfreq));
    }
    QCOMPARE(got, sent);
  }

  // A meander whose harmonics fold to 0 Hz at the rate is DC too: its
  // frequency plays as the field's minimum while it is a meander, as typed
  // once it is a sine, and never as DC on the way between.
  void aMeanderNeverPlaysAFrequencyWhoseHarmonicsFoldToDc() {
    TForm1 form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.rgL->Item(Meander), Qt::LeftButton);
    form.seLfreq->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form.seLfreq, Qt::Key_A, Qt::ControlModifier);
    // 3 * 14700 = 44100, so the third harmonic of the meander folds to 0 Hz and the minimum plays
    // instead.
    QTest::keyClicks(form.seLfreq, "14700");
    QCOMPARE(ReadSetting(Lfreq), 100);
    QTest::mouseClick(form.rgL->Item(Sine), Qt::LeftButton);
    QCOMPARE(ReadSetting(Ltyp), std::int32_t{Sine});
    // The field still holds 14700, which is within its range, so changing the kind alone is enough
    // to send it.
    QCOMPARE(ReadSetting(Lfreq), 14700);
    QTest::mouseClick(form.rgL->Item(Meander), Qt::LeftButton);
    QCOMPARE(ReadSetting(Lfreq), 100);
    QCOMPARE(ReadSetting(Ltyp), std::int32_t{Meander});
    form.seLfreq->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form.seLfreq, Qt::Key_End);
    // Takes 14700 to 1470, so that the next digit makes 14701; 3 * 14701 = 44103, which is 3 Hz
    // from the rate.
    QTest::keyClick(form.seLfreq, Qt::Key_Backspace);
    QTest::keyClicks(form.seLfreq, "1");  // 14701: its third harmonic folds to 3 Hz
    QCOMPARE(ReadSetting(Lfreq), 100);
    // Two presses take 14701 to 147, and "10" makes 14710; 3 * 14710 = 44130 is 30 Hz from the
    // rate, which is audible.
    QTest::keyClick(form.seLfreq, Qt::Key_Backspace);
    QTest::keyClick(form.seLfreq, Qt::Key_Backspace);
    QTest::keyClicks(form.seLfreq, "10");  // 14710: to 30 Hz
    QCOMPARE(ReadSetting(Lfreq), 14710);
  }

  void stopBeforeAnyPlayDoesNothing() {
    ScriptedWaveOut device;
    platform::ScopedSoundDriver installed(device);
    TForm1 form;
    QTest::mouseClick(form.btnStop, Qt::LeftButton);
    QVERIFY(!ServiceThread);
    QVERIFY(device.Calls().empty());
  }

  void playWithoutADeviceShowsTheMessageAndStartsNothing() {
    ScriptedWaveOut device;
    device.openResult = platform::WaveResult::NoDevice;
    platform::ScopedSoundDriver installed(device);
    TForm1 form;
    form.show();
    ModalBox box;
    // Armed before the click, which returns only once the box has been closed.
    box.AnswerNext();
    QTest::mouseClick(form.btnPlay, Qt::LeftButton);
    QVERIFY(box.seen);
    QCOMPARE(box.text, QStringLiteral("Ошибка аудиоустройства"));
    QCOMPARE(box.title, QStringLiteral("Генератор сигнала"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, 1);
    QVERIFY(!ServiceThread);
    QVERIFY2(device.Calls().empty(), "nothing was opened");
    // Still the zeros from init: Play gave up before copying the controls into the settings.
    QCOMPARE(ReadSetting(Lfreq), 0);
    QCOMPARE(ReadSetting(LLev), 0);
  }

  void playCopiesEveryControlResetsClocksAndStartsAWorker() {
    ScriptedWaveOut device;
    // Locals are destroyed in reverse order, so the form goes first and ends its worker while the
    // driver and the device that worker uses still exist. Keep the device declared first and the
    // form last.
    platform::ScopedSoundDriver installed(device);
    AutoPlay playing(device);
    TForm1 form;
    // Clocks that are no whole number of periods at either frequency, so a
    // first block synthesised on them differs from one starting at zero.
    Ltime = 12.3456789;
    Rtime = 7.0001234;
    form.seRfreq->setText("440");
    WriteSetting(Rfreq, 0);  // the handler ran; Play must read the control again
    QTest::mouseClick(form.btnPlay, Qt::LeftButton);
    QVERIFY(ServiceThread);
    QCOMPARE(ReadSetting(Lfreq), 1000);
    QCOMPARE(ReadSetting(Rfreq), 440);
    QCOMPARE(ReadSetting(Ltyp), 1);
    QCOMPARE(ReadSetting(Rtyp), 1);
    QCOMPARE(ReadSetting(LLev), 20000);
    QCOMPARE(ReadSetting(RLev), 20000);
    QVERIFY(device.WaitForWrites(1, std::chrono::seconds(5)));
    QTest::mouseClick(form.btnStop, Qt::LeftButton);
    // Stop has only been asked for at this point; waiting for the worker to end means that no more
    // blocks arrive while the writes are examined.
    ServiceThread->WaitFor();
    QVERIFY2(ServiceThread != nullptr, "Stop leaves the worker in its slot");
    // The clocks restarted at zero: the first block of both channels is the
    // one synthesised from phase zero.
    std::vector<std::int16_t> left(kBlockFrames), right(kBlockFrames), expected(kBlockSamples);
    double leftClock = 0.0, rightClock = 0.0;
    // Uses the values the controls held at Play: the sine on both sides at level 20000, with 1000
    // Hz on the left and the 440 set above on the right.
    GenerateSignal(left.data(), Sine, 1000, 20000, kBlockSamples, leftClock);
    GenerateSignal(right.data(), Sine, 440, 20000, kBlockSamples, rightClock);
    InterleaveChannels(expected.data(), left.data(), right.data(), kBlockSamples);
    QVERIFY2(device.Writes().front().samples == expected, "the first block did not start at phase zero");
  }

  void secondPlayStopsTheFirstWorkerBeforeStartingAnother() {
    ScriptedWaveOut device;
    platform::ScopedSoundDriver installed(device);
    AutoPlay playing(device);
    TForm1 form;
    QTest::mouseClick(form.btnPlay, Qt::LeftButton);
    // Makes sure the first worker is really playing, so that the second press has a live run to
    // stop.
    QVERIFY(device.WaitForWrites(3, std::chrono::seconds(5)));
    QTest::mouseClick(form.btnPlay, Qt::LeftButton);
    QVERIFY(ServiceThread != nullptr);
    QVERIFY(device.WaitForWrites(5, std::chrono::seconds(5)));
    QVERIFY(!ServiceThread->Finished());
    // The first run had closed its device before the second one opened.
    const auto calls = device.Calls();
    QCOMPARE(std::count(calls.begin(), calls.end(), std::string("Open default")), 2);
    const auto firstClose = std::find(calls.begin(), calls.end(), std::string("Close"));
    // The search skips the first call, which is the first run's own opening. With exactly two
    // openings counted above, what it finds is the second. Had no Close been recorded, firstClose
    // would be the end and the comparison would fail.
    const auto secondOpen = std::find(std::next(calls.begin()), calls.end(), std::string("Open default"));
    QVERIFY(firstClose < secondOpen);
  }

  void destroyingTheWindowStopsAndWaitsForTheWorker() {
    ScriptedWaveOut device;
    platform::ScopedSoundDriver installed(device);
    AutoPlay playing(device);
    // Held by pointer so that the window can be destroyed in the middle of the test, while the
    // device is still there to be examined.
    auto form = std::make_unique<TForm1>();
    QTest::mouseClick(form->btnPlay, Qt::LeftButton);
    QVERIFY(device.WaitForWrites(2, std::chrono::seconds(5)));
    form.reset();
    QVERIFY(!ServiceThread);
    // Close as the last call, checked straight after the destructor returns, shows that it waited
    // for the worker to finish with the device rather than only asking it to stop.
    QCOMPARE(device.Calls().back(), std::string("Close"));
  }
};

// Supplies a main that creates the QApplication the widgets need and runs the slots. The moc
// output is included below because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_MAIN(Form1Test)
#include "Form1Test.moc"
