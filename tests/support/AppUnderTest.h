#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/X11Session.h"

namespace testsupport {

// Points of the main window's client area, from its design.
namespace window_points {
inline constexpr int kPlay[2] = {56 + 44, 208 + 12};
inline constexpr int kStop[2] = {312 + 44, 208 + 12};
// The up arrow of the left level field: right edge of seLLev, upper half.
inline constexpr int kLeftLevelUp[2] = {8 + 120 + 73 - 9, 16 + 136 + 6};
// The text of each spin edit (left part of the field).
inline constexpr int kLeftFrequency[2] = {8 + 128 + 20, 16 + 104 + 11};
inline constexpr int kLeftLevel[2] = {8 + 120 + 20, 16 + 136 + 11};
inline constexpr int kRightFrequency[2] = {240 + 128 + 20, 16 + 104 + 11};
inline constexpr int kRightLevel[2] = {240 + 120 + 20, 16 + 136 + 11};
// "меандр", the third item of the right kind group.
inline constexpr int kRightMeander[2] = {240 + 16 + 40, 16 + 24 + 53};
}  // namespace window_points

// The real program started under an X11 session, with its window found.
class AppUnderTest {
 public:
  AppUnderTest(X11Session& x11, const std::string& logName, const std::vector<std::string>& args = {});
  ~AppUnderTest();

  bool HasWindow() const { return !window_.empty(); }
  const std::string& Window() const { return window_; }
  Process& Proc() { return process_; }
  void Click(const int (&point)[2]) { x11_.Click(window_, point[0], point[1]); }
  void Close() { x11_.Close(window_); }
  void Keys(const std::vector<std::string>& keys) { x11_.Keys(window_, keys); }
  void Type(const std::string& text) { x11_.Type(window_, text); }
  // Threads the process has now.
  int Threads() const;
  // What the program has written to stdout and stderr so far.
  std::string Log() const;

 private:
  X11Session& x11_;
  std::string logPath_;
  Process process_;
  std::string window_;
};

inline constexpr const char* kMainWindowTitle = "Разработка для проекта KORVEL";

}  // namespace testsupport
