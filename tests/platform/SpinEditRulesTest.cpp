// The spin edit's rules, which every toolkit's field follows: what a text
// reads as, which typed characters are taken, how a value is limited.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/SpinEditRules.h"

namespace {

using namespace platform::spin_edit;

constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

// Each text must be read as a whole or refused. The cases sit on both sides of the 32-bit limits:
// 2147483647 is read, 2147483648 is not.
TEST(SpinEditRulesTest, ReadsASignAndDigitsWithin32BitsAndNothingElse) {
  struct Case {
    std::u16string text;
    bool valid;
    std::int32_t value;
  };
  const Case cases[] = {
      {u"1000", true, 1000},        {u"+15", true, 15},
      {u"-20", true, -20},          {u"007", true, 7},
      {u"", false, 0},              {u"+", false, 0},
      {u"-", false, 0},             {u"1.5", false, 0},
      {u"1,5", false, 0},           {u" 1", false, 0},
      {u"1 ", false, 0},            {u"abc", false, 0},
      {u"1e3", false, 0},           {u"--1", false, 0},
      {u"2147483647", true, kHighest}, {u"2147483648", false, 0},
      {u"-2147483648", true, kLowest}, {u"-2147483649", false, 0},
      {u"99999999999", false, 0},   {u"\u0661", false, 0},  // an Arabic-Indic one
  };
  for (const Case& c : cases) {
    // A value no case expects, so that a refused text that still wrote a result, even 0, is
    // noticed.
    std::int32_t value = -12345;
    EXPECT_EQ(ParseInteger(c.text, value), c.valid) << std::string(c.text.begin(), c.text.end());
    if (c.valid) EXPECT_EQ(value, c.value);
    else EXPECT_EQ(value, -12345) << "an invalid text leaves the value alone";
  }
}

// This filter sees one character at a time and is looser than ParseInteger: the separator may be
// typed, though "1.5" does not read as a number. Only the separator given counts, so a comma is
// refused where it is a point.
TEST(SpinEditRulesTest, TakesDigitsSignsTheSeparatorAndEditingKeysButNotEnter) {
  struct Case {
    char16_t c, separator;
    bool valid;
  };
  const Case cases[] = {
      {u'0', u'.', true},  {u'9', u'.', true},   {u'+', u'.', true},   {u'-', u'.', true},
      {u'.', u'.', true},  {u',', u'.', false},  {u',', u',', true},   {u'.', u',', false},
      {u'a', u'.', false}, {u' ', u'.', false},  {u'\b', u'.', true},  {0x1b, u'.', true},
      {0x01, u'.', true},  {0x16, u'.', true},   {u'\r', u'.', false}, {0x7f, u'.', true},
      {u'\u0661', u'.', false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidChar(c.c, c.separator), c.valid) << "character " << int(c.c) << ", separator " << char(c.separator);
}

// Equal bounds mean no range: -7 with 0..0 stays -7. The 32-bit limits still hold then, so the
// lowest value less 10, with 5..5, gives the lowest value and not 5.
TEST(SpinEditRulesTest, LimitsToTheRangeUnlessItIsEmptyAndAlwaysTo32Bits) {
  struct Case {
    // 64 bits wide, so that a sum such as the highest value plus 200 arrives whole and is limited
    // instead of wrapping round.
    std::int64_t value;
    std::int32_t min, max, expected;
  };
  const Case cases[] = {
      {50, 100, 20000, 100},     {20010, 100, 20000, 20000}, {1000, 100, 20000, 1000},
      {100, 100, 20000, 100},    {20000, 100, 20000, 20000}, {-1, 0, 32767, 0},
      {32967, 0, 32767, 32767},  {-7, 0, 0, -7},             {std::int64_t{kHighest} + 200, 0, 0, kHighest},
      {std::int64_t{kLowest} - 10, 5, 5, kLowest},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckValue(c.value, c.min, c.max), c.expected) << c.value << " in " << c.min << ".." << c.max;
}

}  // namespace
