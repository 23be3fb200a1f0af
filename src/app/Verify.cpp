#include "app/Verify.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "analysis/Verify.h"
#include "platform/PrintableText.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "playback/PlaybackDropout.h"
#include "playback/ServiceThread.h"
#include "app/StandardOutput.h"
#include "app/StopSignals.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "signal/SynthesiseBlock.h"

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

// The stream the worker plays, made the same way from clocks at zero: the
// generator's settings do not change during a run without a window.
std::vector<std::int16_t> PlayedStream(const StreamFormat& format, std::uint64_t frames) {
  const std::size_t blockFrames = static_cast<std::size_t>(BlockFramesAt(format.rate));
  std::vector<std::int16_t> left(blockFrames), right(blockFrames), block(2 * blockFrames);
  std::vector<std::int16_t> played;
  played.reserve(2 * frames);
  Ltime = 0.0;
  Rtime = 0.0;
  for (std::uint64_t done = 0; done < frames; done += blockFrames) {
    SynthesiseBlock(format, reinterpret_cast<std::byte*>(block.data()), left.data(), right.data());
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(blockFrames, frames - done));
    played.insert(played.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * n));
  }
  Ltime = 0.0;
  Rtime = 0.0;
  return played;
}

analysis::PlayedChannel PlayedChannelOf(std::int32_t kind, std::int32_t frequency) {
  switch (kind) {
    case Sine: return {analysis::Waveform::Sine, double(frequency)};
    case Meander: return {analysis::Waveform::Meander, double(frequency)};
    default: return {analysis::Waveform::Silence, 0.0};
  }
}

// Where the stack resamples, the capture cannot be the samples played: the
// verdict says so with the rate it was played at. The finding's figure keeps
// its one meaning, capture frames per played frame (measured where it could
// be; about 1 when the server resampled there and back).
void AddResampling(analysis::VerifyResult& result, std::uint32_t playedRate, std::int32_t streamRate) {
  if (playedRate == 0 || playedRate == static_cast<std::uint32_t>(streamRate)) return;
  for (const analysis::Finding& f : result.digital.findings)
    if (f.kind == analysis::FindingKind::Resampled) return;
  analysis::Finding finding;
  finding.kind = analysis::FindingKind::Resampled;
  finding.value = std::isfinite(result.digital.rateRatio)
                      ? result.digital.rateRatio
                      : double(result.capturedRate) / double(result.playedRate);
  finding.unit = "ratio";
  finding.detail = "the server plays " + std::to_string(playedRate) + " Hz";
  result.digital.exact = false;
  result.digital.findings.insert(result.digital.findings.begin(), finding);
}

}  // namespace

int VerifyChain(const CommandLine& options, StopSignals& stopSignals, std::string& error) {
  const StreamFormat stream = PlayFormat;
  const double seconds = options.duration.value_or(5.0);
  const auto frames = static_cast<std::uint64_t>(std::llround(seconds * stream.rate));
  const platform::WaveFormat format = StereoWaveFormat(stream);
  // Made before the capture opens, so that nothing keeps it from being
  // read once it runs.
  const std::vector<std::int16_t> played = PlayedStream(stream, frames);
  const std::size_t capacityFrames =
      static_cast<std::size_t>(frames) + static_cast<std::size_t>(kCaptureMarginSeconds * stream.rate);
  std::vector<std::int16_t> captured(2 * capacityFrames);
  if (platform::WaveOutProbe(0, format) != platform::WaveResult::Ok) {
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
                            if (rate != static_cast<std::uint32_t>(stream.rate))
                              resampledTo.store(rate, std::memory_order_release);
                          });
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
  drainCapture();
  capture.Close();
  PrintDropouts(dropouts, dropoutCount, framesLost);
  if (interruptedBy != 0) return 128 + interruptedBy;
  if (status != 0) return status;
  if (capturedFrames == 0 || std::all_of(captured.begin(), captured.begin() + std::ptrdiff_t(2 * capturedFrames),
                                         [](std::int16_t s) { return s == 0; })) {
    const bool playedSomething =
        std::any_of(played.begin(), played.end(), [](std::int16_t s) { return s != 0; });
    if (capturedFrames == 0 || playedSomething) {
      error = capturedFrames == 0 ? "the capture delivered nothing" : "the capture holds nothing but silence";
      return 1;
    }
  }
  // Frames the capture itself lost would read as the output's fault.
  const bool captureLost = capture.Overruns() > 0 || beyondCapacity > 0;

  analysis::Played what{std::span<const std::int16_t>(played), stream.rate,
                        PlayedChannelOf(ReadSetting(Ltyp), ReadSetting(Lfreq)),
                        PlayedChannelOf(ReadSetting(Rtyp), ReadSetting(Rfreq))};
  analysis::Captured back{std::span<const std::int16_t>(captured.data(), 2 * capturedFrames), stream.rate};
  analysis::VerifyResult result = analysis::Verify(what, back);
  AddResampling(result, resampledTo.load(std::memory_order_acquire), stream.rate);
  AddResampling(result, capture.CapturedRate(), stream.rate);

  analysis::Checks checks;
  // A monitor loop carries the samples untouched, so exactness is what it
  // checks unless told otherwise; a loop through a cable or a card cannot
  // be exact, and is held to the limits asked for.
  checks.expectExact = options.expectExact.value_or(!options.capture.has_value());
  checks.maxThdPlusNDb = options.maxThdnDb;
  checks.levelWithinDb = options.levelWithinDb;
  checks.frequencyWithinHz = options.frequencyWithinHz;
  const analysis::CheckReport report = analysis::Evaluate(result, checks);
  const std::string text = options.json ? analysis::FormatJson(result, report) : analysis::FormatTable(result, report);
  std::fputs(text.c_str(), stdout);
  FlushStandardOutput();
  if (dropoutCount > 0 && !options.json) {
    char summary[128];
    std::snprintf(summary, sizeof summary, "signal-generator: %llu dropout%s reported while verifying\n",
                  static_cast<unsigned long long>(dropoutCount), dropoutCount == 1 ? "" : "s");
    WriteToStderrIfRoom(summary);
  }
  if (captureLost && !report.passed) {
    error = "the capture lost " + std::to_string(capture.LostFrames() + beyondCapacity) +
            " frames of its own (" + std::to_string(capture.Overruns() + (beyondCapacity > 0)) +
            " breaks): the verdict above cannot tell the output's faults from the capture's";
    return 1;
  }
  return report.passed ? 0 : kVerifyFailedStatus;
}
