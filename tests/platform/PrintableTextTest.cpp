/*
 * Runs PrintableText over a table of texts and compares each result with the exact text expected.
 * Control characters, backslashes and bytes that are not valid UTF-8 must come out as visible
 * escapes, while other valid text passes unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/PrintableText.h"

namespace {

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* what;
  std::string text, printed;
};

class PrintableTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(PrintableTextTest, EscapesWhatATerminalWouldActOnAndNothingElse) {
  EXPECT_EQ(platform::PrintableText(GetParam().text), GetParam().printed);
}

// Literals are split after some hex escapes because the escape would otherwise swallow following
// hex digits, as in "\x9b" "31m". The NUL case passes its length, or the string would end at the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTextTest,
    ::testing::Values(
        Case{"plain", "alsa_output.pci-0000_00_1f.3", "alsa_output.pci-0000_00_1f.3"},
        Case{"cyrillic", "Генератор сигнала", "Генератор сигнала"},
        Case{"newline_and_tab", "a\nb\tc\r", "a\\nb\\tc\\r"},
        Case{"escape_sequence", "x\x1b[2J\x1b]0;owned\x07", "x\\x1b[2J\\x1b]0;owned\\x07"},
        Case{"delete", std::string("a\x7f"), "a\\x7f"},
        Case{"nul", std::string("a\0b", 3), "a\\x00b"},
        Case{"backslash", "C:\\x", "C:\\\\x"},
        Case{"c1_csi", "a\xc2\x9b" "31m", "a\\xc2\\x9b31m"},
        Case{"nbsp_is_text", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        Case{"invalid_byte", "a\xff" "b", "a\\xffb"},
        Case{"truncated_sequence", "a\xd0", "a\\xd0"},
        Case{"overlong_slash", "\xc0\xaf", "\\xc0\\xaf"},
        Case{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        Case{"four_bytes", "\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
