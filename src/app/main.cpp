// Signal generator: a two-channel audio test-signal source.
//
// With no arguments: starts the application, creates the main window and
// runs the message loop until the window is closed; destroying the window
// then stops playback and releases the audio device before the process
// exits. Options set the window's controls and can press "Пуск", or play
// without a window, or render the signal to a file (see --help).
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Headless.h"
#include "app/ListDevices.h"
#include "app/Render.h"
#include "app/StandardOutput.h"
#include "app/StopSignals.h"
#include "app/Verify.h"
#include "platform/PrintableText.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "platform/audio/SystemWaveOut.h"
#include "platform/qt/DisplayStart.h"
#include "platform/qt/ShutdownSignals.h"
#include "platform/qt/TApplication.h"
#include "platform/qt/TRadioGroup.h"
#include "platform/qt/TSpinEdit.h"
#include "playback/ServiceThread.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "ui/Form1.h"

namespace {

// The window's controls as they start (a 1000 Hz sine
// at 20000 on both channels), changed by -l and -r.
struct Channel {
  std::int32_t kind = Sine, frequency = 1000, level = 20000;
};

Channel Chosen(const std::optional<ChannelChoice>& choice) {
  Channel channel;
  if (!choice) return channel;
  channel.kind = choice->kind;
  if (choice->frequency) channel.frequency = *choice->frequency;
  if (choice->level) channel.level = *choice->level;
  return channel;
}

void WriteSettings(const Channel& left, const Channel& right) {
  WriteSetting(Ltyp, left.kind);
  WriteSetting(Lfreq, left.frequency);
  WriteSetting(LLev, left.level);
  WriteSetting(Rtyp, right.kind);
  WriteSetting(Rfreq, right.frequency);
  WriteSetting(RLev, right.level);
}

void SetControls(TForm1& form, const Channel& left, const Channel& right) {
  form.rgL->SetItemIndex(left.kind);
  form.seLfreq->SetValue(left.frequency);
  form.seLLev->SetValue(left.level);
  form.rgR->SetItemIndex(right.kind);
  form.seRfreq->SetValue(right.frequency);
  form.seRLev->SetValue(right.level);
}

int Fail(const std::string& error, int status) {
  std::fprintf(stderr, "signal-generator: %s\n", error.c_str());
  return status;
}

// Makes the named device the one played on. A name the sound stack does
// not know is bad input; with no output at all the modes say so as usual.
bool SelectDevice(const std::string& name) {
  const platform::WaveFormat format = StereoWaveFormat(PlayFormat);
  platform::SelectSystemOutput(name);
  if (platform::WaveOutProbe(0, format) == platform::WaveResult::Ok) return true;
  platform::SelectSystemOutput("");
  const bool anyOutput = platform::WaveOutProbe(0, format) == platform::WaveResult::Ok;
  platform::SelectSystemOutput(name);
  return !anyOutput;
}

int RunWindow(int argc, char** argv, const CommandLine& options) {
  platform::TApplication Application(argc, argv);
  Application.SetTitle(QStringLiteral("Генератор сигнала"));
  // Lets the desktop match the window to its desktop entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("net.siggen.SignalGenerator"));
  std::unique_ptr<TForm1> Form1;
  Application.CreateForm(Form1);
  if (options.left || options.right) SetControls(*Form1, Chosen(options.left), Chosen(options.right));
  // Queued now, handled by the loop once the window shows.
  if (options.play) QMetaObject::invokeMethod(Form1.get(), &TForm1::btnPlayClick, Qt::QueuedConnection);
  platform::ShutdownSignals shutdown(Form1.get());
  const int result = Application.Run();
  Form1.reset();
  return result;
}

int Run(int argc, char** argv) {
  if (argc <= 1) return RunWindow(argc, argv, {});
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.ok()) return Fail(parsed.error, 2);
  const CommandLine& options = parsed.options;
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText(), stdout);
    return 0;
  }
  if (options.listDevices) return ListDevices();
  // Before any device is probed or any worker starts.
  PlayFormat = StreamFormat{options.rate.value_or(kSampleRate), options.format.value_or(SampleFormat::S16)};
  // Taken from before the first probe, which may start a sound library's
  // threads, to the end of the run.
  std::optional<StopSignals> stopSignals;
  if (options.noWindow || options.verify) stopSignals.emplace();
  if (options.device && !options.output && !SelectDevice(*options.device))
    return Fail(platform::PrintableText("--device: no output device '" + *options.device + "' (see --list-devices)"), 2);
  if (options.verify) {
    WriteSettings(Chosen(options.left), Chosen(options.right));
    std::string error;
    const int status = VerifyChain(options, *stopSignals, error);
    return error.empty() ? status : Fail(error, status);
  }
  if (options.output || options.noWindow) {
    WriteSettings(Chosen(options.left), Chosen(options.right));
    std::string error;
    const int status = options.output ? RenderToFile(*options.output, options.duration, PlayFormat, error)
                                      : PlayWithoutWindow(options.duration, *stopSignals, error);
    return error.empty() ? status : Fail(error, status);
  }
  return RunWindow(argc, argv, options);
}

}  // namespace

int main(int argc, char** argv) {
  ReserveStandardDescriptors();
  // The environment is set here, before any library starts a thread that
  // may read it: X11 behind a Wayland session the window may not open
  // on, and no JACK server started by ALSA's jack plugin when -L tries it.
  platform::DisplayStart::PreferAFallbackDisplay();
  setenv("JACK_NO_START_SERVER", "1", 0);
  return CloseStandardOutput(Run(argc, argv));
}
