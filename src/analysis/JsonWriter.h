#pragma once

// A small writer of indented JSON: objects and arrays opened and closed in
// order, commas placed for the caller, strings escaped, numbers that are
// not finite written as null (JSON has no infinity or NaN).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);
// The shortest text that reads back as `value`; null when not finite.
std::string JsonNumber(double value);

class JsonWriter {
 public:
  // Keys are for members of an object; elements of an array take none.
  JsonWriter& BeginObject(std::string_view key = {});
  JsonWriter& BeginArray(std::string_view key = {});
  JsonWriter& End();
  JsonWriter& Number(std::string_view key, double value);
  JsonWriter& Integer(std::string_view key, std::int64_t value);
  JsonWriter& Boolean(std::string_view key, bool value);
  JsonWriter& String(std::string_view key, std::string_view value);
  JsonWriter& Null(std::string_view key);

  // The document, ending in a newline, once every object and array is closed.
  std::string Text() const { return out_ + "\n"; }

 private:
  struct Open {
    char closer;  // '}' or ']'
    bool empty;   // nothing written in it yet
  };
  void Start(std::string_view key);
  void Indent();

  std::string out_;
  std::vector<Open> open_;
};

}  // namespace analysis
