/*
 * Appends JSON to one string, with a stack of open containers to track the nesting. Each value or
 * container first goes through Start, which sets the comma, line break, indent and key. Calls have
 * to nest: every Begin needs its End, and End needs a container still open.
 */
#include "analysis/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace analysis {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the control test
    // below; as unsigned they stay above it.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += ch;  // UTF-8 passes through as it is
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminator, so the text is bounded by the end pointer.
  return error == std::errc{} ? std::string(text, end) : "null";
}

void JsonWriter::Indent() { out_ += "\n" + std::string(2 * open_.size(), ' '); }

void JsonWriter::Start(std::string_view key) {
  // The root value has no container around it, so it gets no comma, line break or indent.
  if (!open_.empty()) {
    if (!open_.back().empty) out_ += ",";
    open_.back().empty = false;
    Indent();
  }
  if (!key.empty()) out_ += JsonString(key) + ": ";
}

JsonWriter& JsonWriter::BeginObject(std::string_view key) {
  Start(key);
  out_ += "{";
  open_.push_back({'}', true});
  return *this;
}

JsonWriter& JsonWriter::BeginArray(std::string_view key) {
  Start(key);
  out_ += "[";
  open_.push_back({']', true});
  return *this;
}

JsonWriter& JsonWriter::End() {
  const Open closing = open_.back();
  open_.pop_back();
  // The container is popped by now, so the closer lines up with the line that opened it. An empty
  // one closes at once, as {} or [].
  if (!closing.empty) Indent();
  out_ += closing.closer;
  return *this;
}

JsonWriter& JsonWriter::Number(std::string_view key, double value) {
  Start(key);
  out_ += JsonNumber(value);
  return *this;
}

JsonWriter& JsonWriter::Integer(std::string_view key, std::int64_t value) {
  Start(key);
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Boolean(std::string_view key, bool value) {
  Start(key);
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view key, std::string_view value) {
  Start(key);
  out_ += JsonString(value);
  return *this;
}

JsonWriter& JsonWriter::Null(std::string_view key) {
  Start(key);
  out_ += "null";
  return *this;
}

}  // namespace analysis
