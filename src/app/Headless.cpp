#include "app/Headless.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

#include "app/StopSignals.h"
#include "platform/PrintableText.h"
#include "platform/WaveOut.h"
#include "playback/PlaybackDropout.h"
#include "playback/ServiceThread.h"
#include "playback/StackConversion.h"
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

  std::atomic<bool> failed{false};
  // What the stack does to the stream, as the worker last saw it, and as
  // last told.
  std::atomic<std::uint32_t> playedRate{0};
  std::atomic<const char*> narrowedTo{nullptr};
  std::atomic<const char*> narrowedBy{"the server"};
  std::uint32_t rateTold = static_cast<std::uint32_t>(stream.rate);
  // Each report counted, so that the same format told again is printed again.
  std::atomic<unsigned> narrowings{0};
  unsigned narrowingsTold = 0;
  std::atomic<const char*> sharedOn{nullptr};
  bool sharedTold = false;
  const auto tellConversions = [&] {
    if (const std::uint32_t rate = playedRate.load(std::memory_order_acquire); rate != 0 && rate != rateTold) {
      rateTold = rate;
      WriteToStderrIfRoom(ResampledLine(rate, static_cast<std::uint32_t>(stream.rate)));
    }
    if (const unsigned count = narrowings.load(std::memory_order_acquire); count != narrowingsTold) {
      narrowingsTold = count;
      const char* format = narrowedTo.load(std::memory_order_relaxed);
      WriteToStderrIfRoom(NarrowedLine(format, narrowedBy.load(std::memory_order_relaxed)));
    }
    if (const char* stack = sharedOn.load(std::memory_order_acquire); stack != nullptr && !sharedTold) {
      sharedTold = true;
      WriteToStderrIfRoom(SharedLine(stack));
    }
  };
  DropoutLog dropouts;
  std::uint64_t dropoutCount = 0, framesLost = 0;
  Ltime = 0.0;
  Rtime = 0.0;
  int status = 0;
  int interruptedBy = 0;
  {
    // A duration is a number of frames, played exactly, then played out.
    std::optional<std::uint64_t> frames;
    if (seconds) frames = static_cast<std::uint64_t>(std::llround(*seconds * stream.rate));
    // Written once, before `failed` says it is there.
    std::string failure;
    TServiceThread worker(
        [&failed, &failure](const std::string& reason) {
          failure = reason;
          failed.store(true, std::memory_order_release);
        },
                          [&dropouts](const PlaybackDropout& dropout) { dropouts.Push(dropout); }, frames,
                          [&playedRate](std::uint32_t rate) { playedRate.store(rate, std::memory_order_release); },
                          [&narrowedTo, &narrowedBy, &narrowings](const char* format, const char* stack) {
                            narrowedBy.store(stack, std::memory_order_relaxed);
                            narrowedTo.store(format, std::memory_order_relaxed);
                            narrowings.fetch_add(1, std::memory_order_release);
                          },
                          [&sharedOn](const char* stack) { sharedOn.store(stack, std::memory_order_release); });
    for (;;) {
      tellConversions();
      PrintDropouts(dropouts, dropoutCount, framesLost);
      if (failed.load(std::memory_order_acquire)) {
        error = "the audio output device failed: " + platform::PrintableText(failure);
        status = 1;
        break;
      }
      if (worker.Completed()) break;
      if (worker.Finished()) {
        // It may have completed, or failed, since the looks above.
        if (worker.Completed()) break;
        status = 1;
        // Otherwise the device could not be opened after all.
        error = failed.load(std::memory_order_acquire)
                    ? "the audio output device failed: " + platform::PrintableText(failure)
                    : "no audio output device";
        break;
      }
      // Wakes for a signal at once, and looks at the worker ten times a
      // second (the worker's own deadlines bound how long it may take).
      if ((interruptedBy = stopSignals.Take(std::chrono::milliseconds(100))) != 0) break;
    }
  }  // the worker stops and releases the device here
  tellConversions();
  PrintDropouts(dropouts, dropoutCount, framesLost);
  dropoutCount += dropouts.Overflowed();
  if (dropoutCount > 0) {
    char summary[128];
    std::snprintf(summary, sizeof summary, "signal-generator: %llu dropout%s, %.1f ms (%llu frames) lost in all\n",
                  static_cast<unsigned long long>(dropoutCount), dropoutCount == 1 ? "" : "s",
                  1000.0 * double(framesLost) / stream.rate, static_cast<unsigned long long>(framesLost));
    WriteToStderrIfRoom(summary);
    // A failed device says more than its dropouts.
    if (status == 0) status = kDropoutStatus;
  }
  // A play without an end of its own ends on a signal, as asked; a play of
  // a duration that a signal cut short did not do what was asked.
  if (interruptedBy != 0 && seconds && status != 1) return 128 + interruptedBy;
  return status;
}
