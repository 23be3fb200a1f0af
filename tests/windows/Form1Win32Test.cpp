// The main window on Windows' own controls, under Wine: its design as the
// Qt window has it (places, captions, font, ranges, tab order), its
// controls' rules, and its handlers driving playback on a scripted device.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/WaveOut.h"
#include "platform/win32/StdControls.h"
#include "platform/win32/TApplication.h"
#include "platform/win32/TRadioGroup.h"
#include "platform/win32/TSpinEdit.h"
#include "platform/win32/WideText.h"
#include "playback/ScriptedWaveOut.h"
#include "playback/ServiceThread.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "ui/Form1Win32.h"

namespace {

using platform::win32::Wide;
using testsupport::AutoPlay;
using testsupport::ScriptedWaveOut;

// Drives the form and its controls with window messages on the test's own thread and reads the
// results back from the window handles and the shared settings. The fixture clears those settings
// and the global ServiceThread before a test, so that a value found later was written by the code
// under test. The design tests compare places, fonts, ranges and tab order, and the rule tests
// type, click and move the focus. The playback tests install a scripted device before they press
// Play; where Play opens a modal box, a second thread has to answer it, because the click does not
// return until the box is closed.
std::string Utf8Of(const std::wstring& text) {
  std::string utf8(text.size() * 3 + 1, '\0');
  // Three bytes per UTF-16 unit are enough: a unit takes at most three in UTF-8, and a surrogate
  // pair takes four for its two. The length is passed explicitly, so no terminator is counted, and
  // the result shrinks to the bytes written. Empty text gives a count of 0 and so an empty string.
  utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                           utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

std::wstring TextOf(HWND window) {
  // Text beyond 255 characters is cut, which matters if a longer caption is ever compared.
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// A window's place in the client area of the form.
RECT PlaceInForm(HWND window, HWND form) {
  RECT r;
  GetWindowRect(window, &r);
  // The rectangle is mapped as its two corner points, from screen to client coordinates of the
  // form.
  MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Zero serves the tests as the mark for "not written", for example after creating the form or
// after a failed Play.
void ResetSettings() {
  for (auto* s : {&Lfreq, &Rfreq, &Ltyp, &Rtyp, &LLev, &RLev}) WriteSetting(*s, 0);
  Ltime = Rtime = 0.0;
}

// Runs the messages waiting on this thread.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A key as the message loop hands it on: to the dialog keys first.
void PressKey(HWND form, WPARAM key) {
  // The focus is asked for again for the key-up below, because a Tab going down has by then moved
  // it to another control.
  MSG down{GetFocus(), WM_KEYDOWN, key, 1, 0, {}};
  if (!IsDialogMessageW(form, &down)) SendMessageW(down.hwnd, WM_KEYDOWN, key, 1);
  // The two top bits of the last parameter mark the key as previously down and now being released.
  MSG up{GetFocus(), WM_KEYUP, key, 0xC0000001, 0, {}};
  IsDialogMessageW(form, &up);
}

void Type(HWND edit, const std::wstring& text) {
  // Characters go straight to the field's window procedure, without key translation, so "\r"
  // stands for Enter here.
  for (const wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

void SelectAllAndDelete(HWND edit) {
  // The range 0 to -1 selects the whole text, and WM_CLEAR then removes it in one edit, without
  // touching the clipboard.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_CLEAR, 0, 0);
}

class Form1Win32Test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A function-local static, so one application object serves the whole suite and outlives its
    // forms.
    static platform::TApplication application;
    // MessageBoxAnswer finds the message box by this title.
    platform::SetApplicationTitle("Генератор сигнала");
  }
  void SetUp() override {
    ResetSettings();
    ServiceThread.reset();
  }
  void TearDown() override { ServiceThread.reset(); }
};

TEST_F(Form1Win32Test, WindowMatchesTheDesign) {
  TForm1 form;
  EXPECT_EQ(TextOf(form.Handle()), Wide("Генератор  Разработка для проекта KORVEL - ТИЗ"));
  RECT frame, client;
  GetWindowRect(form.Handle(), &frame);
  GetClientRect(form.Handle(), &client);
  // The corner is the frame's on the screen, but the size below is the client area's, so the
  // widths of border and title bar do not enter into it.
  EXPECT_EQ(frame.left, 440);
  EXPECT_EQ(frame.top, 325);
  EXPECT_EQ(client.right, 465);
  EXPECT_EQ(client.bottom, 247);
}

TEST_F(Form1Win32Test, ControlsMatchTheDesign) {
  struct Case {
    const char* name;
    const char* parent;  // its place is in the parent's client area, as in Qt
    RECT place;
    const char* caption;
  };
  // The group boxes' own corners in the form. PlaceInForm gives form coordinates, so the parent's
  // corner is taken off again: Label3 stands at (24, 126) in the form, and less (8, 16) that is
  // the (16, 110) of its row.
  const RECT inForm{0, 0, 0, 0}, inBox1{8, 16, 0, 0}, inBox2{240, 16, 0, 0};
  const Case cases[] = {
      {"btnPlay", "Form1", {56, 208, 56 + 89, 208 + 25}, "Пуск"},
      {"btnStop", "Form1", {312, 208, 312 + 89, 208 + 25}, "Стоп"},
      {"GroupBox1", "Form1", {8, 16, 8 + 217, 16 + 177}, "Левый канал"},
      {"Label3", "GroupBox1", {16, 110, 16 + 104, 110 + 13}, "Частота сигнала, Гц"},
      {"Label4", "GroupBox1", {16, 141, 16 + 88, 141 + 13}, "Уровень сигнала"},
      {"seLfreq", "GroupBox1", {128, 104, 128 + 65, 104 + 22}, "1000"},
      {"seLLev", "GroupBox1", {120, 136, 120 + 73, 136 + 22}, "20000"},
      {"rgL", "GroupBox1", {16, 24, 16 + 177, 24 + 65}, "Тип сигнала"},
      {"GroupBox2", "Form1", {240, 16, 240 + 217, 16 + 177}, "Правый канал"},
      {"Label6", "GroupBox2", {16, 110, 16 + 104, 110 + 13}, "Частота сигнала, Гц"},
      {"Label7", "GroupBox2", {16, 141, 16 + 88, 141 + 13}, "Уровень сигнала"},
      {"seRfreq", "GroupBox2", {128, 104, 128 + 65, 104 + 22}, "1000"},
      {"seRLev", "GroupBox2", {120, 136, 120 + 73, 136 + 22}, "20000"},
      {"rgR", "GroupBox2", {16, 24, 16 + 177, 24 + 65}, "Тип сигнала"},
  };
  TForm1 form;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::TControl* control = form.Find(c.name);
    ASSERT_NE(control, nullptr);
    const std::string parent = c.parent;
    const RECT origin = parent == "Form1" ? inForm : parent == "GroupBox1" ? inBox1 : inBox2;
    RECT place = PlaceInForm(control->Handle(), form.Handle());
    OffsetRect(&place, -origin.left, -origin.top);
    EXPECT_TRUE(EqualRect(&place, &c.place)) << place.left << "," << place.top << " " << place.right - place.left
                                             << "x" << place.bottom - place.top;
    EXPECT_EQ(TextOf(control->Handle()), Wide(c.caption)) << Utf8Of(TextOf(control->Handle()));
    // The classic font, found as itself; bold on the channel panels only.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control->Handle(), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW logFont{};
    GetObjectW(font, sizeof(logFont), &logFont);
    EXPECT_EQ(std::wstring(logFont.lfFaceName), L"MS Sans Serif");
    // A negative height asks for characters 11 pixels high; a positive one would mean the height
    // of the whole cell.
    EXPECT_EQ(logFont.lfHeight, -11);
    // Picks out GroupBox1 and GroupBox2: they are the form's direct children whose names begin
    // with G. Labels and fields have a group box as parent, and the buttons begin with b.
    EXPECT_EQ(logFont.lfWeight >= FW_BOLD, parent == "Form1" && c.name[0] == 'G');
    HDC dc = GetDC(control->Handle());
    // The font handle tells what was asked for; only once it is selected into a device context can
    // the face really used be read. The old font goes back in before the context is released.
    const HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    ReleaseDC(control->Handle(), dc);
    // Where the font itself is missing (Wine without Windows' fonts, in a
    // locale other than Russian), the system's stand-in for it is the one
    // the Linux window takes, of the same widths.
    const std::wstring resolved = face;
    EXPECT_TRUE(resolved == L"MS Sans Serif" || resolved == L"Microsoft Sans Serif" || resolved == L"Liberation Sans")
        << Utf8Of(resolved);
  }
  // The arrows stand inside each field's right edge.
  RECT field = PlaceInForm(form.seLfreq->Handle(), form.Handle()), arrows = PlaceInForm(form.seLfreq->UpDown(), form.Handle());
  // The field begins at 8 + 128 = 136 and is 65 wide, so the arrows must start to the right of 166
  // and end by 201.
  EXPECT_GT(arrows.left, field.left + 30);
  EXPECT_LE(arrows.right, field.right);
  EXPECT_GE(arrows.top, field.top);
  EXPECT_LE(arrows.bottom, field.bottom);
}

TEST_F(Form1Win32Test, SpinEditRangesMatchTheDesign) {
  struct Case {
    const char* name;
    int min, max, increment;
  };
  const Case cases[] = {{"seLfreq", 100, 20000, 10}, {"seRfreq", 100, 20000, 10},
                        {"seLLev", 0, 32767, 200},   {"seRLev", 0, 32767, 200}};
  TForm1 form;
  for (const Case& c : cases) {
    // The cast also yields null when Find returned null, so one check covers a missing control and
    // one of the wrong type.
    auto* edit = dynamic_cast<platform::TSpinEdit*>(form.Find(c.name));
    ASSERT_NE(edit, nullptr) << c.name;
    EXPECT_EQ(edit->MinValue(), c.min) << c.name;
    EXPECT_EQ(edit->MaxValue(), c.max) << c.name;
    EXPECT_EQ(edit->Increment(), c.increment) << c.name;
  }
}

TEST_F(Form1Win32Test, RadioGroupsOfferTheThreeKindsAndStartOnSine) {
  TForm1 form;
  for (platform::TRadioGroup* g : {form.rgL, form.rgR}) {
    ASSERT_EQ(g->Count(), 3);
    EXPECT_EQ(TextOf(g->Item(0)), Wide("тишина"));
    EXPECT_EQ(TextOf(g->Item(1)), Wide("синус"));
    EXPECT_EQ(TextOf(g->Item(2)), Wide("меандр"));
    EXPECT_EQ(g->ItemIndex(), 1);
    // Reads the check marks from the buttons themselves, so an ItemIndex() that disagreed with the
    // screen would be noticed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SendMessageW(g->Item(i), BM_GETCHECK, 0, 0), i == 1 ? BST_CHECKED : BST_UNCHECKED);
    // The items stand inside the group, one below another.
    RECT box = PlaceInForm(g->Handle(), form.Handle());
    for (int i = 0; i < 3; ++i) {
      RECT item = PlaceInForm(g->Item(i), form.Handle());
      EXPECT_GT(item.top, box.top + 8);
      EXPECT_LE(item.bottom, box.bottom);
      if (i > 0) {
        EXPECT_GE(item.top, PlaceInForm(g->Item(i - 1), form.Handle()).bottom);
      }
    }
  }
  // Creating the window writes the two kinds and nothing else.
  EXPECT_EQ(ReadSetting(Ltyp), 1);
  EXPECT_EQ(ReadSetting(Rtyp), 1);
  // The fields already show 1000 and 20000 at this point; their values reach the settings when
  // they are edited or when Play is pressed.
  EXPECT_EQ(ReadSetting(Lfreq), 0);
  EXPECT_EQ(ReadSetting(LLev), 0);
  EXPECT_EQ(ReadSetting(Rfreq), 0);
  EXPECT_EQ(ReadSetting(RLev), 0);
}

TEST_F(Form1Win32Test, TabOrderFollowsTheDesign) {
  TForm1 form;
  form.Show();
  // GetFocus() reports a window of this thread while the thread has the focus, so the form is
  // brought to the front first.
  SetForegroundWindow(form.Handle());
  Pump();
  ASSERT_EQ(GetFocus(), form.btnPlay->Handle()) << "the focus starts on the first control";
  // Names the control that owns the focused window. In a radio group the focus sits on an item and
  // not on the group, so the items' handles are searched as well.
  const auto nameOf = [&form](HWND window) -> std::string {
    for (const char* name : {"btnPlay", "btnStop", "seLfreq", "seLLev", "rgL", "seRfreq", "seRLev", "rgR"}) {
      const platform::TControl* control = form.Find(name);
      if (control->Handle() == window) return name;
      if (auto* group = dynamic_cast<const platform::TRadioGroup*>(control))
        for (int i = 0; i < group->Count(); ++i)
          if (group->Item(i) == window) return name;
    }
    return "?";
  };
  std::vector<std::string> order;
  for (int i = 0; i < 8; ++i) {
    // The name is noted before the Tab is pressed, so eight rounds record eight stops, and the
    // last Tab must lead back to btnPlay.
    order.push_back(nameOf(GetFocus()));
    PressKey(form.Handle(), VK_TAB);
    Pump();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"btnPlay", "btnStop", "seLfreq", "seLLev", "rgL", "seRfreq", "seRLev", "rgR"}));
  EXPECT_EQ(GetFocus(), form.btnPlay->Handle());
  // A radio group takes the focus on its chosen item.
  form.rgR->SetItemIndex(Meander);
  // rgR is eighth in the order, seven Tabs from btnPlay.
  for (int i = 0; i < 7; ++i) PressKey(form.Handle(), VK_TAB);
  EXPECT_EQ(GetFocus(), form.rgR->Item(Meander));
}

TEST_F(Form1Win32Test, EachHandlerWritesItsSetting) {
  struct Case {
    const char* control;
    const wchar_t* input;  // typed into a field, or the item clicked
    int setting;           // 0 Lfreq, 1 Rfreq, 2 Ltyp, 3 Rtyp, 4 LLev, 5 RLev
    int expected;
  };
  // Fields write while they are being edited, before any limit applies on leaving, hence 50 below
  // the minimum of 100. An emptied field writes its minimum: 0 for a level, 100 for a frequency.
  const Case cases[] = {
      {"seLfreq", L"440", 0, 440},   {"seRfreq", L"15000", 1, 15000}, {"rgL", L"2", 2, 2},
      {"rgR", L"0", 3, 0},           {"seLLev", L"1234", 4, 1234},    {"seRLev", L"32767", 5, 32767},
      {"seLfreq", L"50", 0, 50},     {"seLLev", L"", 4, 0},           {"seRfreq", L"", 1, 100},
  };
  std::atomic<std::int32_t>* settings[] = {&Lfreq, &Rfreq, &Ltyp, &Rtyp, &LLev, &RLev};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    TForm1 form;
    // Must come after the form is created, since that writes the two kinds and would overwrite the
    // mark. -999 is expected in no row, so a handler that did not run shows up.
    WriteSetting(*settings[c.setting], -999);
    if (auto* group = dynamic_cast<platform::TRadioGroup*>(form.Find(c.control))) {
      SendMessageW(group->Item(std::stoi(c.input)), BM_CLICK, 0, 0);
    } else {
      auto* edit = dynamic_cast<platform::TSpinEdit*>(form.Find(c.control));
      ASSERT_NE(edit, nullptr);
      SelectAllAndDelete(edit->Handle());
      // With an empty input this types nothing, and the deletion alone must have written the
      // setting.
      Type(edit->Handle(), c.input);
    }
    EXPECT_EQ(ReadSetting(*settings[c.setting]), c.expected);
  }
}

// The field's rules on Windows' edit: each row is what is done to a fresh
// frequency field (100..20000, step 10, 1000 in it), and then what it shows,
// what Value() reads, how many changes and beeps there were.
TEST_F(Form1Win32Test, SpinEditFollowsTheClassicRules) {
  struct Case {
    const char* what;
    std::vector<std::wstring> steps;  // "type:TEXT", "paste:TEXT", "up", "down", "key:Up", "key:Down", "leave", "leave-window"
    std::wstring text;
    int value, changes, beeps;
  };
  // A "set:" step counts as a change itself, so "set:105" and "down" make two: 105 - 10 = 95 is
  // limited to 100. Text that is no integer steps from the minimum: "abc" reads 100, and Up gives
  // 110.
  const Case cases[] = {
      {"typed number", {L"type:50"}, L"50", 50, 2, 0},
      {"50 then leave", {L"type:50", L"leave"}, L"100", 100, 3, 0},
      {"too big then leave", {L"type:99999", L"leave"}, L"20000", 20000, 6, 0},
      {"leaving for another window keeps it", {L"type:50", L"leave-window"}, L"50", 50, 2, 0},
      {"decimal separator kept", {L"type:1.5", L"leave"}, L"1.5", 100, 3, 0},
      {"letters beep", {L"type:1a2"}, L"12", 12, 2, 1},
      {"Enter beeps", {L"type:5\r"}, L"5", 5, 1, 1},
      {"space beeps", {L"type: "}, L"", 100, 0, 1},
      {"pasted text is not filtered", {L"paste:abc"}, L"abc", 100, 1, 0},
      {"beyond 32 bits", {L"paste:99999999999"}, L"99999999999", 100, 1, 0},
      {"up arrow from 1000", {L"set:1000", L"up"}, L"1010", 1010, 2, 0},
      {"down arrow limits", {L"set:105", L"down"}, L"100", 100, 2, 0},
      {"Up key limits", {L"set:19995", L"key:Up"}, L"20000", 20000, 2, 0},
      {"Down key from empty", {L"key:Down"}, L"100", 100, 1, 0},
      {"Up key from text", {L"paste:abc", L"key:Up"}, L"110", 110, 2, 0},
  };
  // One field for every row, emptied between them: showing a window
  // under Wine takes a while.
  platform::TForm form("Form", "Spin edit", 100, 100, 300, 100);
  auto* edit = form.Add<platform::TSpinEdit>("edit", RECT{10, 10, 75, 32});
  auto* next = form.Add<platform::TButton>("next", "next", RECT{100, 10, 160, 35});
  edit->SetMinValue(100);
  edit->SetMaxValue(20000);
  edit->SetIncrement(10);
  int changes = 0, beeps = 0;
  edit->OnChange = [&changes] { ++changes; };
  edit->OnBeep = [&beeps] { ++beeps; };
  form.Show();
  SetForegroundWindow(form.Handle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A row that ended in "leave" left the focus on the other button, while the "key:" steps go to
    // whatever window has the focus.
    SetFocus(edit->Handle());
    edit->SetText(L"");
    Pump();
    // Zeroed after the messages have run, so that emptying the field does not count towards the
    // row.
    changes = beeps = 0;
    for (const std::wstring& step : c.steps) {
      // Without a colon, find gives npos, and npos + 1 wraps to 0: the argument is then the whole
      // step, which the steps without a colon do not use.
      const std::wstring arg = step.substr(step.find(L':') + 1);
      if (step.starts_with(L"type:")) {
        Type(edit->Handle(), arg);
      } else if (step.starts_with(L"paste:")) {
        // Inserts at the cursor as a paste does, in one edit and without WM_CHAR, so the key
        // filter has no part in it.
        SendMessageW(edit->Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(arg.c_str()));
      } else if (step.starts_with(L"set:")) {
        edit->SetText(arg);
      } else if (step == L"up" || step == L"down") {
        // A click on the arrow's half of the up-down control.
        RECT r;
        GetClientRect(edit->UpDown(), &r);
        // A quarter and three quarters of the height are the middles of the upper and the lower
        // arrow.
        const LPARAM at = MAKELPARAM(r.right / 2, step == L"up" ? r.bottom / 4 : 3 * r.bottom / 4);
        SendMessageW(edit->UpDown(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(edit->UpDown(), WM_LBUTTONUP, 0, at);
      } else if (step == L"key:Up" || step == L"key:Down") {
        PressKey(form.Handle(), step == L"key:Up" ? VK_UP : VK_DOWN);
      } else if (step == L"leave") {
        SetFocus(next->Handle());
      } else if (step == L"leave-window") {
        // A zero first parameter names no window that receives the focus, as when another program
        // takes it; in the "leave" step Windows names the button instead. The real focus stays
        // where it is.
        SendMessageW(edit->Handle(), WM_KILLFOCUS, 0, 0);
      }
      Pump();
    }
    EXPECT_EQ(edit->Text(), c.text);
    EXPECT_EQ(edit->Value(), c.value);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(beeps, c.beeps);
  }
}

// A meander whose harmonics fold to 0 Hz at the rate is DC too: its
// frequency plays as the field's minimum while it is a meander.
TEST_F(Form1Win32Test, AMeanderNeverPlaysAFrequencyWhoseHarmonicsFoldToDc) {
  TForm1 form;
  SendMessageW(form.rgL->Item(Meander), BM_CLICK, 0, 0);
  SelectAllAndDelete(form.seLfreq->Handle());
  // At 44100 frames a second the third harmonic of 14700 Hz is 3 * 14700 = 44100 Hz, which folds
  // to 0 Hz.
  Type(form.seLfreq->Handle(), L"14700");
  EXPECT_EQ(ReadSetting(Lfreq), 100);
  // The field is not touched here, so the kind's handler has to write the frequency again;
  // otherwise the 100 would stay in force for the sine.
  SendMessageW(form.rgL->Item(Sine), BM_CLICK, 0, 0);
  EXPECT_EQ(ReadSetting(Ltyp), std::int32_t{Sine});
  EXPECT_EQ(ReadSetting(Lfreq), 14700);
}

// Answers the next message box of the application: notes its text, its
// buttons and whether it shows an icon, then presses OK.
class MessageBoxAnswer {
 public:
  // The watching starts at once, so the object has to exist before the click that opens the box.
  MessageBoxAnswer()
      : thread_([this] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (std::chrono::steady_clock::now() < until) {
            // #32770 is the window class of Windows' dialogs, message boxes among them; the title
            // narrows the search to this application's.
            if (HWND box = FindWindowW(L"#32770", platform::ApplicationTitle().c_str())) {
              Note(box);
              // Posted after Note has finished, because the box and its children are gone once it
              // handles OK.
              PostMessageW(box, WM_COMMAND, IDOK, 0);
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  // A std::thread destroyed while still joinable ends the program, so a test that returns early
  // must join here too.
  ~MessageBoxAnswer() { Wait(); }
  // Whether a box came (within its bound).
  bool Seen() {
    // Joining first is what lets the test read text, buttons and icon without a lock: the thread
    // that wrote them has ended.
    Wait();
    return seen_;
  }

  std::wstring text;
  int buttons = 0;
  bool icon = false;

 private:
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }
  void Note(HWND box) {
    wchar_t caption[256] = {};
    GetDlgItemTextW(box, 0xFFFF, caption, 256);  // the box's text, in Windows' and Wine's boxes
    text = caption;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM self) -> BOOL {
          // The callback is a plain function pointer and can capture nothing, so the object
          // travels in the LPARAM.
          auto* answer = reinterpret_cast<MessageBoxAnswer*>(self);
          wchar_t kind[32] = {};
          GetClassNameW(child, kind, 32);
          // Hidden children do not count; TRUE keeps the enumeration going.
          if (!IsWindowVisible(child)) return TRUE;
          if (lstrcmpiW(kind, L"Button") == 0) ++answer->buttons;
          if (lstrcmpiW(kind, L"Static") == 0 && SendMessageW(child, STM_GETICON, 0, 0) != 0) answer->icon = true;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
    seen_ = true;
  }

  std::atomic<bool> seen_{false};
  // Declared last because members are initialised in order of declaration: the thread uses the
  // fields above as soon as it starts.
  std::thread thread_;
};

TEST_F(Form1Win32Test, PlayWithoutADeviceShowsTheMessageAndStartsNothing) {
  ScriptedWaveOut device;
  device.openResult = platform::WaveResult::NoDevice;
  platform::ScopedSoundDriver installed(device);
  TForm1 form;
  form.Show();
  // Has to come before the click: SendMessageW returns only after the handler is done, and the
  // handler waits in the modal box.
  MessageBoxAnswer answer;
  SendMessageW(form.btnPlay->Handle(), BM_CLICK, 0, 0);
  ASSERT_TRUE(answer.Seen());
  EXPECT_EQ(answer.text, Wide("Ошибка аудиоустройства"));
  EXPECT_EQ(answer.buttons, 1);
  EXPECT_FALSE(answer.icon);
  EXPECT_FALSE(ServiceThread);
  EXPECT_TRUE(device.Calls().empty());
  // The field shows 1000, so a 0 means that Play did not copy the controls once the device had
  // failed to open.
  EXPECT_EQ(ReadSetting(Lfreq), 0);
}

TEST_F(Form1Win32Test, PlayCopiesEveryControlStopEndsAndClosingWaitsForTheWorker) {
  ScriptedWaveOut device;
  // Locals are destroyed in reverse order, so the device outlives the driver installation,
  // AutoPlay and the form declared after it.
  platform::ScopedSoundDriver installed(device);
  AutoPlay playing(device);
  auto form = std::make_unique<TForm1>();
  form->seRfreq->SetText(L"440");
  WriteSetting(Rfreq, 0);  // the handler ran; Play must read the control again
  SendMessageW(form->btnPlay->Handle(), BM_CLICK, 0, 0);
  ASSERT_TRUE(ServiceThread);
  EXPECT_EQ(ReadSetting(Lfreq), 1000);
  EXPECT_EQ(ReadSetting(Rfreq), 440);
  EXPECT_EQ(ReadSetting(Ltyp), 1);
  EXPECT_EQ(ReadSetting(LLev), 20000);
  EXPECT_EQ(ReadSetting(RLev), 20000);
  // Two blocks written show that the worker is really playing before Stop is pressed.
  ASSERT_TRUE(device.WaitForWrites(2, std::chrono::seconds(5)));
  SendMessageW(form->btnStop->Handle(), BM_CLICK, 0, 0);
  // Waits for the worker to end, so that the last call looked at below is its final one.
  ServiceThread->WaitFor();
  EXPECT_EQ(device.Calls().back(), std::string("Close"));
  // Again, and the window destroyed while it plays.
  SendMessageW(form->btnPlay->Handle(), BM_CLICK, 0, 0);
  // The baseline for the second run: two more writes than at this point show that it plays as
  // well.
  const std::size_t writes = device.Writes().size();
  ASSERT_TRUE(device.WaitForWrites(writes + 2, std::chrono::seconds(5)));
  // Destroying the form must wait for the worker: right after it ServiceThread is empty and the
  // device's last call is Close.
  form.reset();
  EXPECT_FALSE(ServiceThread);
  EXPECT_EQ(device.Calls().back(), std::string("Close"));
}

}  // namespace
