// Arbitrary bytes as the text of a spin edit set up like a frequency field
// (100..20000): Value() must read the integer written or the minimum, and
// leaving the field must limit an integer to the range and leave any other
// text alone. The oracle is an independent reading of the same rules.
//
//   ./build/fuzz/tests/fuzz/spinedit_fuzz -max_total_time=600 corpus/
#include <QApplication>
#include <QFocusEvent>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "platform/qt/TSpinEdit.h"

namespace {

[[noreturn]] void Fail(const char* what, const QString& text) {
  std::fprintf(stderr, "spinedit_fuzz: %s for \"%s\"\n", what, text.toUtf8().constData());
  std::abort();
}

// An optional sign and ASCII digits, within 32 bits.
bool OracleInteger(const QString& text, long long& value) {
  static const std::regex integer("[+-]?[0-9]+");
  const std::string s = text.toStdString();
  if (!std::regex_match(s, integer)) return false;
  const std::string digits = s.substr(s[0] == '+' || s[0] == '-' ? 1 : 0);
  const std::size_t first = digits.find_first_not_of('0');
  if (first != std::string::npos && digits.size() - first > 10) return false;
  value = std::stoll(s);
  return value >= INT32_MIN && value <= INT32_MAX;
}

QApplication& App() {
  static int argc = 3;
  static char arg0[] = "spinedit_fuzz", arg1[] = "-platform", arg2[] = "offscreen";
  static char* argv[] = {arg0, arg1, arg2, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  App();
  static platform::TSpinEdit field;
  static platform::TSpinEdit* edit = [] {
    field.SetMinValue(100);
    field.SetMaxValue(20000);
    field.SetIncrement(10);
    return &field;
  }();
  const char* bytes = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  // Read the bytes three ways, to reach every kind of character.
  QString input;
  switch (size % 3) {
    case 0: input = QString::fromUtf8(bytes, length); break;
    case 1: input = QString::fromLatin1(bytes, length); break;
    default: input = QString(reinterpret_cast<const QChar*>(data), length / 2); break;
  }
  edit->setText(input);
  const QString text = edit->text();  // what the field holds (at most maxLength)

  long long integer = 0;
  const bool isInteger = OracleInteger(text, integer);
  if (edit->Value() != (isInteger ? integer : 100)) Fail("Value() disagrees", text);

  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &leave);
  if (isInteger) {
    const long long limited = std::clamp<long long>(integer, 100, 20000);
    if (limited != integer && edit->text() != QString::number(limited)) Fail("not limited on leaving", text);
    if (limited == integer && edit->text() != text) Fail("in-range number changed on leaving", text);
    if (edit->Value() != limited) Fail("Value() after leaving", text);
  } else if (edit->text() != text) {
    Fail("non-numeric text changed on leaving", text);
  }
  return 0;
}
