#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The lines of `text` that contain `part` (a program's stderr, say).
inline std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
