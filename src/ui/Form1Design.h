#pragma once

#include <cstdint>

// The main window as designed, for every toolkit that draws it: what each
// control is, where it stands in its parent's client area, its caption
// (UTF-8), whether its font (the toolkit's classic dialog font) is bold,
// the ranges of the numeric fields, and the tab order.
namespace form1 {

enum class Kind { Button, GroupBox, Label, SpinEdit, RadioGroup };

struct Bounds {
  int left, top, width, height;
};

struct SpinRange {
  std::int32_t min, max, increment, value;
};

struct Control {
  Kind kind;
  const char* name;
  const char* parent;  // the form or a group box above in this table
  const char* caption;
  Bounds bounds;
  bool bold;
  SpinRange range;  // spin edits only
};

inline constexpr const char* kName = "Form1";
inline constexpr const char* kCaption = "Генератор  Разработка для проекта KORVEL - ТИЗ";
// The frame's position on the screen and the size of the client area.
inline constexpr Bounds kBounds{440, 325, 465, 247};

// The items of both kind groups, in the order of SignalKind.
inline constexpr const char* kSignalKinds[] = {"тишина", "синус", "меандр"};

inline constexpr SpinRange kFrequencyRange{100, 20000, 10, 1000};
inline constexpr SpinRange kLevelRange{0, 32767, 200, 20000};
inline constexpr SpinRange kNoRange{0, 0, 0, 0};

// In the order they are made: the buttons, then each channel's panel.
inline constexpr Control kControls[] = {
    {Kind::Button, "btnPlay", kName, "Пуск", {56, 208, 89, 25}, false, kNoRange},
    {Kind::Button, "btnStop", kName, "Стоп", {312, 208, 89, 25}, false, kNoRange},
    {Kind::GroupBox, "GroupBox1", kName, "Левый канал", {8, 16, 217, 177}, true, kNoRange},
    {Kind::Label, "Label3", "GroupBox1", "Частота сигнала, Гц", {16, 110, 104, 13}, false, kNoRange},
    {Kind::Label, "Label4", "GroupBox1", "Уровень сигнала", {16, 141, 88, 13}, false, kNoRange},
    {Kind::SpinEdit, "seLfreq", "GroupBox1", "", {128, 104, 65, 22}, false, kFrequencyRange},
    {Kind::SpinEdit, "seLLev", "GroupBox1", "", {120, 136, 73, 22}, false, kLevelRange},
    {Kind::RadioGroup, "rgL", "GroupBox1", "Тип сигнала", {16, 24, 177, 65}, false, kNoRange},
    {Kind::GroupBox, "GroupBox2", kName, "Правый канал", {240, 16, 217, 177}, true, kNoRange},
    {Kind::Label, "Label6", "GroupBox2", "Частота сигнала, Гц", {16, 110, 104, 13}, false, kNoRange},
    {Kind::Label, "Label7", "GroupBox2", "Уровень сигнала", {16, 141, 88, 13}, false, kNoRange},
    {Kind::SpinEdit, "seRfreq", "GroupBox2", "", {128, 104, 65, 22}, false, kFrequencyRange},
    {Kind::SpinEdit, "seRLev", "GroupBox2", "", {120, 136, 73, 22}, false, kLevelRange},
    {Kind::RadioGroup, "rgR", "GroupBox2", "Тип сигнала", {16, 24, 177, 65}, false, kNoRange},
};

// Tab order: the buttons, then each panel's frequency, level and kind.
inline constexpr const char* kTabOrder[] = {"btnPlay", "btnStop", "seLfreq", "seLLev",
                                            "rgL",     "seRfreq", "seRLev",  "rgR"};

// The one message: waveform output device 0 cannot be used.
inline constexpr const char* kDeviceErrorMessage = "Ошибка аудиоустройства";
// What a worker that cannot be started says, before the system's reason.
inline constexpr const char* kThreadErrorMessage = "Thread creation error: ";

}  // namespace form1
