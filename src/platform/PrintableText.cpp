/*
 * Copies text to a new string in one pass, escaping what a terminal could act on. ASCII bytes are
 * judged singly; a byte from 0x80 up goes to the UTF-8 check, whose length decides whether a whole
 * sequence is copied or bytes are escaped. Each turn consumes at least one byte, so the loop ends.
 */
#include "platform/PrintableText.h"

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

void AppendEscaped(std::string& out, std::uint8_t byte) {
  switch (byte) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  out += hex;
}

// The length of a well-formed UTF-8 sequence at `p` (at most `left` bytes
// there), or 0 when the bytes are not one: overlong forms, surrogates and
// values past U+10FFFF included.
std::size_t Utf8SequenceLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t lead = p[0];
  std::size_t length = 0;
  std::uint32_t value = 0;
  // Leads 0xc0 and 0xc1 could only begin overlong forms, and those above 0xf4 only values past
  // U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    value = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    value = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return 0;
  }
  if (length > left) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xc0u) != 0x80u) return 0;
    value = value << 6 | (p[i] & 0x3fu);
  }
  // Indexed by length: the bytes e0 80 80 decode to 0, below the 0x800 that three bytes must
  // reach, so they are refused.
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::uint8_t byte = bytes[i];
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7f || byte == '\\')
        AppendEscaped(out, byte);
      else
        out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
    // C1 controls (U+0080..U+009F, CSI among them) act on terminals too.
    const bool c1 = length == 2 && byte == 0xc2 && bytes[i + 1] < 0xa0;
    if (length == 0 || c1) {
      // A C1 control is escaped whole, c2 9b as \xc2\x9b. After a malformed byte only that byte is
      // skipped, so a valid character right behind it still passes.
      const std::size_t escaped = c1 ? 2 : 1;
      for (std::size_t k = 0; k < escaped; ++k) AppendEscaped(out, bytes[i + k]);
      i += escaped;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace platform
