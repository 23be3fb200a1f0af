/*
 * Parses, filters and limits a numeric field's input, working in 64 bits so that values beyond 32
 * bits can be compared before narrowing.
 */
#include "platform/SpinEditRules.h"

#include <limits>

namespace platform::spin_edit {

bool ParseInteger(std::u16string_view text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i == text.size()) return false;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + (c - u'0');
    // Checking after each digit keeps the 64-bit sum from overflowing on long input. The limit is
    // 2147483648, one past the maximum, so that -2147483648 parses; without the minus sign the
    // check below refuses it. `value` is written only on success.
    if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(signedValue);
  return true;
}

bool IsValidChar(char16_t c, char16_t decimalSeparator) {
  if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == decimalSeparator) return true;
  // Control characters edit the field (Backspace, Escape); Enter does not.
  // Some toolkits report the Delete key as character 127.
  return (c < 0x20 && c != u'\r') || c == 0x7f;
}

std::int32_t CheckValue(std::int64_t value, std::int32_t min, std::int32_t max) {
  // With min and max both 0, a value of 500 stays 500; only the 32-bit limits below still apply.
  if (max != min) {
    if (value < min) return min;
    if (value > max) return max;
  }
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

}  // namespace platform::spin_edit
