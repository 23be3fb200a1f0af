// The real program when things go wrong: the sound server dies or is not
// there, the user clicks as fast as the mouse allows, or pastes anything at
// all into the number fields. It must stay responsive, keep at most one
// stream, end cleanly, and always play what its fields read.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QFocusEvent>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/TSpinEdit.h"
#include "signal/BlockFormat.h"
#include "signal/SignalKind.h"
#include "support/AppSessionTest.h"
#include "support/AppUnderTest.h"
#include "support/FifoRecorder.h"
#include "support/LinesWith.h"
#include "support/OfflineSignal.h"
#include "support/PulseServer.h"
#include "support/Wait.h"
#include "support/X11Session.h"

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace points = testsupport::window_points;

constexpr std::size_t kFramesPerSecond = 44100;
const StereoSettings kDefaults{{Sine, 1000, 20000}, {Sine, 1000, 20000}};

// The start of the stream in a recording of a default sine on both
// channels: its frame 0 is (0, 0), so the first sounding frame is frame 1.
std::size_t StreamStart(const std::vector<std::int16_t>& samples, std::size_t from = 0) {
  const std::size_t first = FirstSoundingFrame(samples, from);
  return first == kNotFound ? kNotFound : first - 1;
}

using FaultTest = AppSessionTest;


// The program reports a lost device with its message box: dismisses it.
void DismissDeviceMessage(X11Session& x11) {
  const std::string box = x11.FindWindow("Генератор сигнала", 10s);
  ASSERT_FALSE(box.empty()) << "the lost device was not reported";
  x11.Close(box);
  ASSERT_TRUE(WaitUntil([&] { return x11.FindWindow("Генератор сигнала", 0ms).empty(); }, 5s));
}

TEST_F(FaultTest, ServerKilledWhilePlayingThenStopAndCloseStillWork) {
  StartApp();
  {
    FifoRecorder recorder(stack_->FifoPath());
    app_->Click(points::kPlay);
    ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond, 10s)) << "nothing reached the sink";
  }
  stack_->Kill();
  DismissDeviceMessage(*x11_);
  // Beside the box, one line on stderr says on which stack and why, as -n
  // does (this suite's stack is PulseAudio).
  const std::vector<std::string> told = LinesWith(app_->Log(), "the audio output device failed");
  ASSERT_EQ(told.size(), 1u) << app_->Log();
  EXPECT_EQ(told[0], "signal-generator: the audio output device failed: PulseAudio: connection terminated");
  // The worker notices the lost device and ends: the program is back to
  // the threads it had before playing.
  EXPECT_TRUE(WaitUntil([&] { return app_->Threads() <= idleThreads_; }, 3s))
      << app_->Threads() << " threads, " << idleThreads_ << " before playing";
  app_->Click(points::kStop);
  EXPECT_TRUE(app_->Proc().Running());
  CloseAndExpectExit(1.0);
}

TEST_F(FaultTest, AfterTheServerComesBackPlayPlaysAgainBitExact) {
  StartApp();
  {
    FifoRecorder recorder(stack_->FifoPath());
    app_->Click(points::kPlay);
    ASSERT_TRUE(recorder.WaitForPlaying(kFramesPerSecond / 2, 10s)) << "nothing reached the sink";
  }
  stack_->Kill();
  DismissDeviceMessage(*x11_);
  ASSERT_TRUE(WaitUntil([&] { return app_->Threads() <= idleThreads_; }, 3s));
  stack_->Start();
  FifoRecorder recorder(stack_->FifoPath());
  app_->Click(points::kPlay);
  const std::size_t sounding = recorder.WaitForSound(10s);
  ASSERT_NE(sounding, SIZE_MAX) << "nothing played after the server came back";
  ASSERT_TRUE(recorder.WaitForFrames(sounding + 2 * kFramesPerSecond, 10s));
  const std::vector<std::int16_t> got = recorder.Samples();
  const std::size_t start = StreamStart(got);
  ASSERT_NE(start, kNotFound) << "nothing played after the server came back";
  const std::size_t blocks = WholeBlocksFrom(got, start);
  ASSERT_GE(blocks, 8u);
  std::size_t first = 0;
  EXPECT_EQ(DifferingFrames(got, start, OfflineStream(blocks, kDefaults), &first), 0u)
      << "first differing frame " << first;
  EXPECT_EQ(stack_->Streams(), 1);
  CloseAndExpectExit(2.0);
}

TEST_F(FaultTest, WithoutAServerAtStartPlayShowsTheMessageAndNothingElse) {
  stack_->Kill();
  StartApp();
  app_->Click(points::kPlay);
  const std::string box = x11_->FindWindow("Генератор сигнала", 10s);
  ASSERT_FALSE(box.empty()) << "no message box";
  x11_->Screenshot(box, std::string(SIGGEN_ARTIFACT_DIR) + "/no-device.png");
  EXPECT_EQ(app_->Threads(), idleThreads_) << "something was started";
  x11_->Close(box);
  EXPECT_TRUE(WaitUntil([&] { return x11_->FindWindow("Генератор сигнала", 0ms).empty(); }, 5s));
  EXPECT_TRUE(app_->Proc().Running());
  CloseAndExpectExit(1.0);
}

TEST_F(FaultTest, RapidPlayAndStopKeepAtMostOneStreamAndLeaveNothingBehind) {
  StartApp();
  // Watch the server's streams while the clicks are handled.
  std::atomic<int> mostStreams{0};
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching) {
      const int streams = stack_->Streams();
      if (streams > mostStreams) mostStreams = streams;
    }
  });
  // 500 clicks in bursts: Play and Stop alternating, every tenth Play
  // pressed twice in a row.
  std::vector<std::string> burst;
  int clicks = 0;
  auto add = [&](const int (&p)[2]) {
    burst.insert(burst.end(), {"mousemove", "--window", app_->Window(), std::to_string(p[0]),
                               std::to_string(p[1]), "click", "1"});
    ++clicks;
  };
  for (int i = 0; clicks < 500; ++i) {
    add(points::kPlay);
    if (i % 10 == 0) add(points::kPlay);
    add(points::kStop);
    if (burst.size() > 300 || clicks >= 500) {
      burst.insert(burst.begin(), "xdotool");
      RunAndCapture(burst, 60s);
      burst.clear();
    }
  }
  // The clicks queue up faster than "Пуск" can be handled (each one stops
  // the previous worker and probes the device). They end with "Стоп": once
  // nothing has played for two seconds in a row, all of them are handled.
  auto quiet = [&] { return stack_->Streams() == 0 && app_->Threads() <= idleThreads_; };
  auto quietSince = std::chrono::steady_clock::now();
  const bool settled = WaitUntil([&] {
    if (!quiet()) quietSince = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - quietSince > 2s;
  }, 240s);
  watching = false;
  watcher.join();
  EXPECT_TRUE(settled) << app_->Threads() << " threads, " << stack_->Streams() << " streams";
  EXPECT_LE(mostStreams.load(), 1) << "two streams were open at once";
  ASSERT_TRUE(app_->Proc().Running()) << "the program died";
  RecordProperty("clicks", clicks);
  CloseAndExpectExit(1.0);
}

// What a field shows and reads after the same actions, worked out with the
// same widget in this process.
class FieldOracle {
 public:
  explicit FieldOracle(std::int32_t min, std::int32_t max, std::int32_t value) {
    edit_.SetMinValue(min);
    edit_.SetMaxValue(max);
    edit_.SetValue(value);
  }
  void Paste(const QString& text) {
    edit_.selectAll();
    edit_.insert(text);
  }
  void Leave() {
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&edit_, &out);
  }
  std::int32_t Value() const { return edit_.Value(); }

 private:
  platform::TSpinEdit edit_;
};

QApplication& OffscreenApp() {
  static int argc = 3;
  static char a0[] = "fault_tests", a1[] = "-platform", a2[] = "offscreen";
  static char* argv[] = {a0, a1, a2, nullptr};
  static QApplication app(argc, argv);
  return app;
}

QString RandomText(std::mt19937& random) {
  const int kind = int(random() % 8);
  auto digits = [&](int n) {
    QString s;
    for (int i = 0; i < n; ++i) s += QChar(char16_t(u'0' + random() % 10));
    return s;
  };
  switch (kind) {
    case 0: return QString::number(int(random() % 25000));                  // a plain number
    case 1: return QString::number(int(random() % 40000) - 5000);           // around the ranges
    case 2: return digits(12 + int(random() % 30));                         // huge
    case 3: return "-" + digits(int(random() % 12) + 1);
    case 4: {                                                               // control characters
      QString s = digits(3);
      s.insert(1, QChar(char16_t(1 + random() % 31)));
      return s;
    }
    case 5: return QString::fromUtf8("частота ") + digits(3) + QString::fromUtf8(" Гц ♫");
    case 6: return QString(40000, QChar(u'7'));                             // very long
    default: return QString::fromUtf8("4x");
  }
}

TEST_F(FaultTest, PastedTextAlwaysPlaysWhatTheFieldReads) {
  OffscreenApp();
  StartApp();
  FifoRecorder recorder(stack_->FifoPath());
  app_->Click(points::kPlay);
  ASSERT_NE(recorder.WaitForSound(10s), SIZE_MAX) << "nothing reached the sink";
  const std::size_t start = StreamStart(recorder.Samples());

  struct Field {
    const int (&point)[2];
    FieldOracle oracle;
  };
  Field fields[] = {{points::kLeftFrequency, FieldOracle(100, 20000, 1000)},
                    {points::kLeftLevel, FieldOracle(0, 32767, 20000)},
                    {points::kRightFrequency, FieldOracle(100, 20000, 1000)},
                    {points::kRightLevel, FieldOracle(0, 32767, 20000)}};
  std::mt19937 random(20261216);
  int focused = -1;
  const std::string clip = std::string(SIGGEN_ARTIFACT_DIR) + "/paste.txt";
  for (int step = 0; step < 16; ++step) {
    const int f = int(random() % 4);
    const QString text = RandomText(random);
    std::ofstream(clip, std::ios::binary) << text.toStdString();
    RunAndCapture({"xclip", "-selection", "clipboard", "-i", clip});
    app_->Click(fields[f].point);  // the field the click leaves limits its number
    RunAndCapture({"xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+v"});
    if (focused >= 0 && focused != f) fields[focused].oracle.Leave();
    focused = f;
    fields[f].oracle.Paste(text);
    const StereoSettings expected{{Sine, fields[0].oracle.Value(), fields[1].oracle.Value()},
                                  {Sine, fields[2].oracle.Value(), fields[3].oracle.Value()}};
    // The paste reaches the program through the X clipboard, which takes a
    // moment (long on a busy machine); from then on, within two blocks, the
    // last block heard must be exactly the settings the fields read. The
    // wait is counted in blocks heard, up to about 28 s of sound.
    bool heard = false;
    for (int block = 0; !heard && block < 150; ++block) {
      const std::size_t mark = recorder.FrameCount();
      ASSERT_TRUE(recorder.WaitForFrames(mark + kBlockFrames, 10s));
      const std::vector<std::int16_t> got = recorder.Samples();
      const std::size_t lastBlock = (got.size() / 2 - start) / kBlockFrames - 1;
      // Clocks do not depend on frequency or level: synthesise every block
      // with the expected settings and compare the last one heard.
      const std::vector<std::int16_t> want = OfflineStream(lastBlock + 1, expected);
      heard = std::equal(want.end() - kBlockSamples, want.end(),
                         got.begin() + 2 * (start + lastBlock * kBlockFrames));
    }
    if (!heard) x11_->Screenshot(app_->Window(), std::string(SIGGEN_ARTIFACT_DIR) + "/paste-failure.png");
    ASSERT_TRUE(heard) << "step " << step << ": pasted \"" << text.left(60).toStdString()
                       << "\" into field " << f << "; expected " << expected.left.frequency << "/"
                       << expected.left.level << " " << expected.right.frequency << "/"
                       << expected.right.level;
    ASSERT_TRUE(app_->Proc().Running()) << "the program died";
  }
  CloseAndExpectExit(2.0);
}

}  // namespace
