#include "app/Headless.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/StopSignals.h"
#include "platform/PrintableText.h"
#include "platform/WaveOut.h"
#include "playback/PlaybackSession.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"

namespace {

const char* KindName(std::int32_t kind) {
  switch (kind) {
    case Silence: return "silence";
    case Sine: return "sine";
    case Meander: return "meander";
  }
  return "?";
}

std::string DescribeChannel(const char* side, std::int32_t kind, std::int32_t frequency, std::int32_t level) {
  char text[96];
  if (kind == Silence)
    std::snprintf(text, sizeof text, "%s silence", side);
  else
    std::snprintf(text, sizeof text, "%s %s %d Hz at %d", side, KindName(kind), frequency, level);
  return text;
}

}  // namespace

int PlayWithoutWindow(std::optional<double> seconds, StopSignals& stopSignals, std::string& error) {
  const StreamFormat stream = PlayFormat;
  const platform::WaveFormat format = StereoWaveFormat(stream);
  const platform::WaveResult probed = platform::WaveOutProbe(PlayOutput, format);
  if (probed == platform::WaveResult::BadFormat) {
    error = std::string("the audio output device does not take ") + std::to_string(stream.rate) + " Hz " +
            SampleFormatName(stream.sample);
    return 1;
  }
  if (probed != platform::WaveResult::Ok) {
    error = "no audio output device";
    return 1;
  }
  // A signal that came during the probe ends the run before it starts.
  if (const int signal = stopSignals.Take(); signal != 0) return seconds ? 128 + signal : 0;
  std::fprintf(stderr, "signal-generator: playing %s, %s on %s, %d Hz %s\n",
               DescribeChannel("left", ReadSetting(Ltyp), ReadSetting(Lfreq), ReadSetting(LLev)).c_str(),
               DescribeChannel("right", ReadSetting(Rtyp), ReadSetting(Rfreq), ReadSetting(RLev)).c_str(),
               platform::PrintableText(platform::OutputDeviceName(PlayOutput)).c_str(), stream.rate,
               SampleFormatName(stream.sample));

  PlaybackSession session;
  Ltime = 0.0;
  Rtime = 0.0;
  int status = 0;
  int interruptedBy = 0;
  {
    // A duration is a number of frames, played exactly, then played out.
    std::optional<std::uint64_t> frames;
    if (seconds) frames = static_cast<std::uint64_t>(std::llround(*seconds * stream.rate));
    const std::unique_ptr<TServiceThread> worker = session.Start(frames);
    for (;;) {
      session.Tell();
      const PlaybackSession::RunState state = session.Look(*worker);
      if (state == PlaybackSession::RunState::Completed) break;
      if (state != PlaybackSession::RunState::Playing) {
        error = session.FailureText();
        status = 1;
        break;
      }
      // Wakes for a signal at once, and looks at the worker ten times a
      // second (the worker's own deadlines bound how long it may take).
      if ((interruptedBy = stopSignals.Take(std::chrono::milliseconds(100))) != 0) break;
    }
  }  // the worker stops and releases the device here
  session.Tell();
  if (const std::optional<std::string> summary = session.LossSummary()) {
    WriteToStderrIfRoom(*summary);
    // A failed device says more than its dropouts.
    if (status == 0) status = kDropoutStatus;
  }
  // A play without an end of its own ends on a signal, as asked; a play of
  // a duration that a signal cut short did not do what was asked.
  if (interruptedBy != 0 && seconds && status != 1) return 128 + interruptedBy;
  return status;
}
