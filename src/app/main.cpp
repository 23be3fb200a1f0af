// Signal generator: a two-channel audio test-signal source.
//
// With no arguments: starts the application, creates the main window and
// runs the message loop until the window is closed; destroying the window
// then stops playback and releases the audio device before the process
// exits. Options set the window's controls and can press "Пуск", or play
// without a window, or render the signal to a file (see --help).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/ChannelSettings.h"
#include "app/CommandLine.h"
#include "app/Headless.h"
#include "app/ListDevices.h"
#include "app/Render.h"
#include "app/StandardOutput.h"
#include "app/StopSignals.h"
#include "app/Verify.h"
#include "app/Window.h"
#include "app/system/Process.h"
#include "platform/PrintableText.h"
#include "platform/WaveOut.h"
#include "playback/ServiceThread.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/StreamFormat.h"

namespace {

int Fail(const std::string& error, int status) {
  std::fprintf(stderr, "signal-generator: %s\n", error.c_str());
  return status;
}

// Makes the named device the one played on. A name the sound stack does
// not know is bad input; with no output at all the modes say so as usual.
bool SelectDevice(const std::string& name) {
  const platform::WaveFormat format = StereoWaveFormat(PlayFormat);
  PlayOutput = name;
  if (platform::WaveOutProbe(name, format) == platform::WaveResult::Ok) return true;
  return platform::WaveOutProbe("", format) != platform::WaveResult::Ok;
}

int Run(int argc, char** argv) {
  if (argc <= 1) return RunWindow(argc, argv, {});
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.ok()) return Fail(parsed.error, 2);
  const CommandLine& options = parsed.options;
  if (options.help) {
    PutStandardOutput(UsageText());
    return 0;
  }
  if (options.version) {
    PutStandardOutput(VersionText());
    return 0;
  }
  if (options.listDevices) return ListDevices();
  // Before any device is probed or any worker starts.
  PlayFormat = StreamFormat{options.rate.value_or(kSampleRate), options.format.value_or(SampleFormat::S16)};
  // Before any device is probed or any signal blocked, which the program
  // taking the run over would inherit.
  if (options.verify && options.plot)
    if (const std::optional<int> status = HandOverPlottedRun(argv)) return *status;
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
  // The environment is set here, before any library starts a thread that
  // may read it.
  PrepareProcess();
  PrepareWindowEnvironment();
  Utf8Arguments arguments(argc, argv);
  return CloseStandardOutput(Run(arguments.Count(), arguments.Values()));
}
