/*
 * A recursive descent over the text: Valid starts at Value, which picks a branch from the next
 * character, and Members calls back into Value for nested content. The helpers share one cursor,
 * at_, and move it past what they accept. Nothing rewinds it, so a branch that fails midway ends
 * the parse.
 */
#pragma once

// Whether a text is one JSON value (RFC 8259) and nothing else, to hold
// the formatter to the grammar without a JSON library in the build.
#include <cctype>
#include <string_view>

namespace analysistest {

class JsonSyntax {
 public:
  static bool Valid(std::string_view text) {
    JsonSyntax p(text);
    // Trailing space is skipped before the length test: "{} {}" stops at 3 of 5 and fails.
    return p.Value() && (p.Space(), p.at_ == text.size());
  }

 private:
  explicit JsonSyntax(std::string_view text) : s_(text) {}

  void Space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
  }
  bool Eat(char c) {
    Space();
    if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
    return false;
  }
  bool Word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool Digits() {
    const std::size_t from = at_;
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    return at_ > from;
  }
  bool Number() {
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    // A leading zero stands alone, so "01" stops at offset 1 and the length test in Valid rejects
    // it.
    if (at_ < s_.size() && s_[at_] == '0') {
      ++at_;
    } else if (!Digits()) {
      return false;
    }
    if (at_ < s_.size() && s_[at_] == '.' && (++at_, !Digits())) return false;
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!Digits()) return false;
    }
    return true;
  }
  bool String() {
    if (!Eat('"')) return false;
    while (at_ < s_.size()) {
      // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as control
      // characters.
      const auto c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at_ >= s_.size()) return false;
        const char e = s_[at_++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i)
            if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_++]))) return false;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  }
  bool Members(char close, bool keyed) {
    // Value has already consumed the opening bracket. An empty body is accepted only here; after a
    // comma another member must follow, so "[1,]" fails.
    if (Eat(close)) return true;
    do {
      if (keyed && !(String() && Eat(':'))) return false;
      if (!Value()) return false;
    } while (Eat(','));
    return Eat(close);
  }
  bool Value() {
    Space();
    if (at_ >= s_.size()) return false;
    switch (s_[at_]) {
      case '{': return ++at_, Members('}', true);
      case '[': return ++at_, Members(']', false);
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace analysistest
