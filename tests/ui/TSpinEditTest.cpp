// The numeric spin edit's rules, as one table: what the field shows, what
// Value() reads, how often Change() fired and how many keys beeped after a
// series of user actions on a field set up like a frequency field
// (100..20000, step 10).
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/qt/TSpinEdit.h"

using platform::TSpinEdit;

// Each row of behaviour_data goes through behaviour, which builds a fresh window with two fields,
// lets Act turn the row's steps into simulated keys, clicks and focus events, and then compares
// text, value and signal counts. The signal spies start after the setup, so the counts cover the
// steps alone. Two further tests stand apart from the table: one measures the repeat of a held
// arrow in real time, the other feeds texts straight to the static ParseInteger.
class TSpinEditTest : public QObject {
  Q_OBJECT

 private:
  // Runs one action: "type:TEXT", "paste:TEXT", "key:NAME", "up", "down"
  // (arrow buttons), "leave" (Tab to the next field), "leave-window"
  // (another window takes the focus).
  void Act(TSpinEdit& edit, QWidget& next, const QString& step) {
    // Takes everything after the first colon, so a colon inside the text would survive; it is
    // empty for steps such as "up".
    const QString arg = step.section(u':', 1);
    if (step.startsWith(u"type:")) {
      QTest::keyClicks(&edit, arg);
    } else if (step.startsWith(u"paste:")) {
      // Ctrl+V brings the whole text in as one edit, so a paste counts one change where typing
      // counts one per accepted character.
      QApplication::clipboard()->setText(arg);
      QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    } else if (step.startsWith(u"key:")) {
      static const QMap<QString, Qt::Key> keys = {
          {"Enter", Qt::Key_Return}, {"Up", Qt::Key_Up},     {"Down", Qt::Key_Down},
          {"Home", Qt::Key_Home},    {"End", Qt::Key_End},   {"Delete", Qt::Key_Delete},
          {"Backspace", Qt::Key_Backspace}, {"Space", Qt::Key_Space}};
      if (arg == u"SelectAll") {
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
      } else {
        QVERIFY2(keys.contains(arg), qPrintable(arg));
        QTest::keyClick(&edit, keys[arg]);
      }
    } else if (step == u"up" || step == u"down") {
      QTest::mouseClick(step == u"up" ? edit.UpButton() : edit.DownButton(), Qt::LeftButton);
    } else if (step == u"leave") {
      QTest::keyClick(&edit, Qt::Key_Tab);
      QVERIFY(next.hasFocus());
      // The focus comes back so that a later step would still act on this field.
      edit.setFocus(Qt::TabFocusReason);
    } else if (step == u"leave-window") {
      // The event is delivered by hand and no window really loses the focus: what is tested is
      // that the field looks at the reason.
      QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
      QApplication::sendEvent(&edit, &out);
    } else {
      QFAIL(qPrintable("unknown step " + step));
    }
  }

 private slots:
  // Keeps number formats independent of the regional settings of the machine the test runs on.
  void initTestCase() { QLocale::setDefault(QLocale::c()); }

  void behaviour_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("beeps");

    // Typing is not limited to the range until the field is left.
    QTest::newRow("typed number") << "" << QStringList{"type:50"} << "50" << 50 << 2 << 0;
    // Two changes come from the digits ("5", "50") and the third from raising 50 to the minimum on
    // leaving.
    QTest::newRow("50 then leave") << "" << QStringList{"type:50", "leave"} << "100" << 100 << 3 << 0;
    QTest::newRow("too big then leave") << "" << QStringList{"type:99999", "leave"} << "20000" << 20000 << 6 << 0;
    // "-", "-2" and "-20" are three changes; the limit to 100 is the fourth.
    QTest::newRow("negative then leave") << "" << QStringList{"type:-20", "leave"} << "100" << 100 << 4 << 0;
    QTest::newRow("leaving for another window keeps it") << "" << QStringList{"type:50", "leave-window"} << "50" << 50 << 2 << 0;
    // Text that is no integer reads as the minimum and is kept on leaving.
    QTest::newRow("cleared") << "1000" << QStringList{"key:SelectAll", "key:Delete"} << "" << 100 << 1 << 0;
    QTest::newRow("cleared then leave") << "1000" << QStringList{"key:SelectAll", "key:Delete", "leave"} << "" << 100 << 1 << 0;
    // The separator passes the key filter without a beep, yet the text is no integer: Value()
    // reads 100 and leaving adds no fourth change.
    QTest::newRow("decimal separator") << "" << QStringList{"type:1.5", "leave"} << "1.5" << 100 << 3 << 0;
    QTest::newRow("sign alone") << "" << QStringList{"type:+"} << "+" << 100 << 1 << 0;
    QTest::newRow("beyond 32 bits") << "" << QStringList{"paste:99999999999"} << "99999999999" << 100 << 1 << 0;
    // Unlike the row above, this fits in 32 bits, so it is read as it stands, below the range,
    // until the field is left. The expected value is written as a difference because 2147483648 is
    // no int literal.
    QTest::newRow("lowest 32-bit number") << "" << QStringList{"paste:-2147483648"} << "-2147483648" << -2147483647 - 1 << 1 << 0;
    // Pasted text is not filtered; typed text is.
    QTest::newRow("paste 4x") << "" << QStringList{"paste:4x", "leave"} << "4x" << 100 << 1 << 0;
    QTest::newRow("letters beep") << "" << QStringList{"type:a5b"} << "5" << 5 << 1 << 2;
    QTest::newRow("space beeps") << "12" << QStringList{"key:Space"} << "12" << 12 << 0 << 1;
    QTest::newRow("Enter beeps") << "1000" << QStringList{"key:Enter"} << "1000" << 1000 << 0 << 1;
    QTest::newRow("Backspace edits") << "123" << QStringList{"key:Backspace"} << "12" << 12 << 1 << 0;
    // Home comes first because the cursor starts at the end, where Delete has nothing to remove.
    QTest::newRow("Delete edits") << "123" << QStringList{"key:Home", "key:Delete"} << "23" << 23 << 1 << 0;
    // Steps are limited to the range.
    QTest::newRow("up arrow") << "1000" << QStringList{"up"} << "1010" << 1010 << 1 << 0;
    QTest::newRow("down arrow") << "1000" << QStringList{"down", "down"} << "980" << 980 << 2 << 0;
    QTest::newRow("Up key") << "1000" << QStringList{"key:Up"} << "1010" << 1010 << 1 << 0;
    QTest::newRow("Down key") << "1000" << QStringList{"key:Down"} << "990" << 990 << 1 << 0;
    // 19995 + 10 = 20005 is limited to 20000; the second click changes nothing and so must not
    // fire Change.
    QTest::newRow("up near the maximum") << "19995" << QStringList{"up", "up"} << "20000" << 20000 << 1 << 0;
    QTest::newRow("down near the minimum") << "105" << QStringList{"key:Down"} << "100" << 100 << 1 << 0;
    // Empty text reads as the minimum, and the step starts from there: 100 + 10 = 110.
    QTest::newRow("up from empty") << "" << QStringList{"up"} << "110" << 110 << 1 << 0;
    // 50 + 10 = 60 is still below the range, so the result is the minimum and not 110.
    QTest::newRow("up from below the range") << "50" << QStringList{"up"} << "100" << 100 << 1 << 0;
    // 2147483647 + 10 does not fit in 32 bits; a sum that wrapped to a negative number would end
    // at 100 instead.
    QTest::newRow("up from far above") << "2147483647" << QStringList{"up"} << "20000" << 20000 << 1 << 0;
  }

  void behaviour() {
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(int, changes);
    QFETCH(int, beeps);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new TSpinEdit(&window);
    auto* next = new TSpinEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(next);
    edit->SetMinValue(100);
    edit->SetMaxValue(20000);
    edit->SetIncrement(10);
    edit->setText(start);
    window.show();
    window.activateWindow();
    // Without an active window the fields get no keyboard focus, and the "leave" step's hasFocus()
    // check would fail.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus(Qt::OtherFocusReason);
    // Puts the cursor behind the start text with nothing selected, so that typing appends and
    // Backspace takes the last digit.
    edit->end(false);

    QSignalSpy changed(edit, &TSpinEdit::Change);
    QSignalSpy beeped(edit, &TSpinEdit::Beeped);
    for (const QString& step : steps) {
      Act(*edit, *next, step);
      // A failed check inside Act returns from Act alone, so the row has to be ended here.
      if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->Value(), value);
    QCOMPARE(int(changed.count()), changes);
    QCOMPARE(int(beeped.count()), beeps);
  }

  // A held arrow steps once after 400 ms and then every 100 ms.
  void heldArrowRepeats() {
    TSpinEdit edit;
    edit.SetMinValue(0);
    edit.SetMaxValue(32767);
    edit.SetIncrement(200);
    edit.SetValue(0);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTest::mousePress(edit.UpButton(), Qt::LeftButton);
    QTest::qWait(300);
    // The press by itself must not step: at 300 ms the first delay is still running.
    QCOMPARE(edit.Value(), 0);
    QTest::qWait(800);  // 1100 ms held: repeats near 400, 500, ... 1100 ms
    QTest::mouseRelease(edit.UpButton(), Qt::LeftButton);
    // The value started at 0 and moves by 200, so the quotient is the number of steps. Eight are
    // due by 1100 ms; 4 to 9 leaves room for late timers on a busy machine.
    const int steps = edit.Value() / 200;
    QVERIFY2(steps >= 4 && steps <= 9, qPrintable(QString::number(steps)));
  }

  void parsesOnlyWholeDecimalNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "1000" << true << 1000;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("minus") << "-7" << true << -7;
    QTest::newRow("leading zeros") << "0050" << true << 50;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    QTest::newRow("above max") << "2147483648" << false << 0;
    QTest::newRow("below min") << "-2147483649" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("space") << " 5" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("hex") << "0x10" << false << 0;
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << false << 0;
    QTest::newRow("very long") << QString(5000, u'9') << false << 0;
  }

  void parsesOnlyWholeDecimalNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    std::int32_t parsed = 0;
    QCOMPARE(TSpinEdit::ParseInteger(text, parsed), valid);
    // After a failed parse the output is not compared, so the 0 in the invalid rows is a mere
    // filler.
    if (valid) QCOMPARE(parsed, value);
  }
};

// Supplies main() with the QApplication that widgets and the clipboard need.
QTEST_MAIN(TSpinEditTest)
#include "TSpinEditTest.moc"
