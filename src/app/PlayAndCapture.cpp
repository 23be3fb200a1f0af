#include "app/PlayAndCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app/StandardOutput.h"
#include "app/StopSignals.h"
#include "app/Verify.h"
#include "platform/PrintableText.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "playback/PlaybackSession.h"
#include "signal/StreamFormat.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After the output has played everything out, the capture is given this
// long for the last of it to come back (a loop's round trip).
constexpr Clock::duration kCaptureTail = 750ms;
// A capture that has delivered nothing this long after playing began never
// will: a source that is not fed, a frozen server.
constexpr Clock::duration kFirstCaptureTimeout = 3s;
// The capture is kept from this long before the run, plus the tail.
constexpr double kCaptureMarginSeconds = 2.0;

}  // namespace

int Concluded(const CommandLine& options, const Heard& heard, bool passed, std::string& error) {
  if (heard.dropouts > 0 && !options.json) {
    char summary[128];
    std::snprintf(summary, sizeof summary, "signal-generator: %llu dropout%s reported while verifying\n",
                  static_cast<unsigned long long>(heard.dropouts), heard.dropouts == 1 ? "" : "s");
    WriteToStderrIfRoom(summary);
  }
  // Frames the capture itself lost would read as the output's fault.
  if (heard.captureLost && !passed) {
    error = "the capture lost " + std::to_string(heard.lostFrames) + " frames of its own (" +
            std::to_string(heard.breaks) + " breaks): the verdict above cannot tell the output's faults from the capture's";
    return 1;
  }
  return passed ? 0 : kVerifyFailedStatus;
}


// Plays `frames` frames (the worker's own synthesis, or `ahead` when
// given) while capturing what comes back; 0 when there is a capture to
// analyse, else the exit status with `error` saying why.
int PlayAndCapture(const CommandLine& options, StopSignals& stopSignals, std::uint64_t frames,
                   std::span<const std::byte> ahead, bool playsSomething, Heard& heard, std::string& error) {
  const StreamFormat stream = PlayFormat;
  const platform::WaveFormat format = StereoWaveFormat(stream);
  const std::size_t capacityFrames =
      static_cast<std::size_t>(frames) + static_cast<std::size_t>(kCaptureMarginSeconds * stream.rate);
  std::vector<std::int16_t>& captured = heard.samples;
  captured.assign(2 * capacityFrames, 0);
  if (platform::WaveOutProbe(PlayOutput, format) != platform::WaveResult::Ok) {
    error = "no audio output device";
    return 1;
  }
  // The capture opens first, so that it hears the run from its first frame.
  platform::WaveIn capture;
  const std::string source = options.capture.value_or("");
  const platform::WaveResult opened = capture.Open(source, options.device.value_or(""), format);
  if (opened != platform::WaveResult::Ok) {
    // It names the source or the output as given, and may hold words of the
    // server's own.
    const std::string why = platform::PrintableText(capture.OpenError());
    if (opened == platform::WaveResult::BadFormat) {
      error = std::string(options.capture ? "--capture: " : "the output's monitor: ") + why;
      return 2;
    }
    if (options.capture) {
      error = "--capture: " + why + " (see --list-devices)";
      return 2;
    }
    error = "nothing to capture from: " + why + " (name a source with --capture)";
    return 1;
  }

  std::size_t capturedFrames = 0, beyondCapacity = 0;
  const auto drainCapture = [&] {
    for (;;) {
      std::int16_t chunk[2 * 4096];
      const std::size_t n = capture.Read(reinterpret_cast<std::byte*>(chunk), 4096);
      if (n == 0) return;
      const std::size_t kept = std::min(n, capacityFrames - capturedFrames);
      std::copy_n(chunk, 2 * kept, captured.begin() + static_cast<std::ptrdiff_t>(2 * capturedFrames));
      capturedFrames += kept;
      beyondCapacity += n - kept;
    }
  };

  // The rate the output's stack plays is for the verdict, not for stderr;
  // what it narrows the stream to is said once the run is over, as -n says
  // it. (Another client's mix into the same sink is for the verdict to find
  // in the samples.)
  PlaybackSession session;
  int status = 0;
  int interruptedBy = 0;
  {
    const std::unique_ptr<TServiceThread> worker = session.Start(frames, ahead);
    const Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> completedAt;
    for (;;) {
      drainCapture();
      session.TellDropouts();
      const Clock::time_point now = Clock::now();
      const PlaybackSession::RunState state = session.Look(*worker);
      if (state == PlaybackSession::RunState::Failed) {
        error = session.FailureText();
        status = 1;
        break;
      }
      if (capture.Failed()) {
        error = "the capture device failed";
        status = 1;
        break;
      }
      if (capturedFrames == 0 && now - started >= kFirstCaptureTimeout) {
        error = "the capture delivered nothing";
        status = 1;
        break;
      }
      if (state == PlaybackSession::RunState::Completed) {
        if (!completedAt) completedAt = now;
        if (now - *completedAt >= kCaptureTail || capturedFrames == capacityFrames) break;
      } else if (state == PlaybackSession::RunState::NotOpened) {
        error = session.FailureText();
        status = 1;
        break;
      }
      capture.WaitForFrames(50ms);
      if ((interruptedBy = stopSignals.Take()) != 0) break;
    }
  }  // the worker stops and releases the output here
  session.TellNarrowing();
  drainCapture();
  capture.Close();
  session.TellDropouts();
  if (interruptedBy != 0) return 128 + interruptedBy;
  if (status != 0) return status;
  if (capturedFrames == 0 || std::all_of(captured.begin(), captured.begin() + std::ptrdiff_t(2 * capturedFrames),
                                         [](std::int16_t s) { return s == 0; })) {
    if (capturedFrames == 0 || playsSomething) {
      error = capturedFrames == 0 ? "the capture delivered nothing" : "the capture holds nothing but silence";
      return 1;
    }
  }
  captured.resize(2 * capturedFrames);
  heard.captureLost = capture.Overruns() > 0 || beyondCapacity > 0;
  heard.lostFrames = capture.LostFrames() + beyondCapacity;
  heard.breaks = capture.Overruns() + (beyondCapacity > 0);
  heard.resampledTo = session.ResampledTo();
  heard.capturedRate = capture.CapturedRate();
  heard.dropouts = session.Lost().told;
  return 0;
}

