#pragma once

#include <cstdint>
#include <string_view>

// The rules of a classic spin edit, the same in every toolkit's field.
namespace platform::spin_edit {

// The integer a text stands for, if it is one: an optional sign and
// decimal digits, within 32 bits.
bool ParseInteger(std::u16string_view text, std::int32_t& value);

// A typed character the field accepts: digits, '+', '-', the locale's
// decimal separator and control characters other than Enter.
bool IsValidChar(char16_t c, char16_t decimalSeparator);

// A value limited to min..max; a range that is empty (min == max) does not
// limit, and the result always fits 32 bits.
std::int32_t CheckValue(std::int64_t value, std::int32_t min, std::int32_t max);

}  // namespace platform::spin_edit
