#include "app/PlayAndCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/StandardOutput.h"
#include "app/StopSignals.h"
#include "app/Verify.h"
#include "platform/PrintableText.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "playback/PlaybackDropout.h"
#include "playback/ServiceThread.h"
#include "playback/StackConversion.h"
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

  std::atomic<bool> failed{false};
  std::atomic<std::uint32_t> resampledTo{0};
  // A narrower format the output's stack played the stream in, said on
  // stderr once the run is over, as -n says it. (Another client's mix into
  // the same sink is for the verdict to find in the samples.)
  std::atomic<const char*> narrowedTo{nullptr}, narrowedBy{nullptr};
  DropoutLog dropouts;
  std::uint64_t dropoutCount = 0, framesLost = 0;
  int status = 0;
  int interruptedBy = 0;
  {
    // Written once, before `failed` says it is there.
    std::string failure;
    TServiceThread worker(
        [&failed, &failure](const std::string& reason) {
          failure = reason;
          failed.store(true, std::memory_order_release);
        },
        [&dropouts](const PlaybackDropout& dropout) { dropouts.Push(dropout); }, frames,
        // Any stretch resampled is said, though the stack went back.
        [&resampledTo, &stream](std::uint32_t rate) {
          if (rate != static_cast<std::uint32_t>(stream.rate)) resampledTo.store(rate, std::memory_order_release);
        },
        [&narrowedTo, &narrowedBy](const char* format, const char* stack) {
          narrowedBy.store(stack, std::memory_order_relaxed);
          narrowedTo.store(format, std::memory_order_release);
        },
        {}, ahead);
    const Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> completedAt;
    for (;;) {
      drainCapture();
      PrintDropouts(dropouts, dropoutCount, framesLost);
      const Clock::time_point now = Clock::now();
      if (failed.load(std::memory_order_acquire)) {
        error = "the audio output device failed: " + platform::PrintableText(failure);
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
      if (worker.Completed()) {
        if (!completedAt) completedAt = now;
        if (now - *completedAt >= kCaptureTail || capturedFrames == capacityFrames) break;
      } else if (worker.Finished() && !worker.Completed()) {
        error = failed.load(std::memory_order_acquire)
                    ? "the audio output device failed: " + platform::PrintableText(failure)
                    : "no audio output device";
        status = 1;
        break;
      }
      capture.WaitForFrames(50ms);
      if ((interruptedBy = stopSignals.Take()) != 0) break;
    }
  }  // the worker stops and releases the output here
  if (const char* format = narrowedTo.load(std::memory_order_acquire); format != nullptr)
    WriteToStderrIfRoom(NarrowedLine(format, narrowedBy.load(std::memory_order_relaxed)));
  drainCapture();
  capture.Close();
  PrintDropouts(dropouts, dropoutCount, framesLost);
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
  heard.resampledTo = resampledTo.load(std::memory_order_acquire);
  heard.capturedRate = capture.CapturedRate();
  heard.dropouts = dropoutCount;
  return 0;
}

