#include "app/Verify.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "analysis/Verify.h"
#include "app/PlayAndCapture.h"
#include "app/PlotTarget.h"
#include "app/VerifyPlot.h"
#include "app/VerifySweep.h"
#include "platform/PrintableText.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "app/StandardOutput.h"
#include "app/StopSignals.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/SignalKind.h"
#include "signal/StreamFormat.h"
#include "signal/SynthesiseBlock.h"

namespace {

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
  // Asked before anything plays: a picture that cannot be written is bad input.
  if (options.plot)
    if (const std::optional<std::string> problem = PlotTargetProblem(*options.plot)) {
      error = "--plot: " + platform::PrintableText(*problem);
      return 2;
    }
  if (options.sweep) return VerifySweep(options, stopSignals, error);
  const StreamFormat stream = PlayFormat;
  const double seconds = options.duration.value_or(5.0);
  const auto frames = static_cast<std::uint64_t>(std::llround(seconds * stream.rate));
  // Made before the capture opens, so that nothing keeps it from being
  // read once it runs.
  const std::vector<std::int16_t> played = PlayedStream(stream, frames);
  const bool playsSomething = std::any_of(played.begin(), played.end(), [](std::int16_t s) { return s != 0; });
  Heard heard;
  const std::time_t startedAt = std::time(nullptr);
  if (const int status = PlayAndCapture(options, stopSignals, frames, {}, playsSomething, heard, error); status != 0)
    return status;
  const std::vector<std::int16_t>& captured = heard.samples;
  const std::size_t capturedFrames = captured.size() / 2;
  analysis::Played what{std::span<const std::int16_t>(played), stream.rate,
                        PlayedChannelOf(ReadSetting(Ltyp), ReadSetting(Lfreq)),
                        PlayedChannelOf(ReadSetting(Rtyp), ReadSetting(Rfreq))};
  analysis::Captured back{std::span<const std::int16_t>(captured.data(), 2 * capturedFrames), stream.rate};
  analysis::VerifyResult result = analysis::Verify(what, back);
  AddResampling(result, heard.resampledTo, stream.rate);
  AddResampling(result, heard.capturedRate, stream.rate);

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
  PutStandardOutput(text.c_str());
  FlushStandardOutput();
  if (options.plot)
    if (const int status = PlotToneRun(options, startedAt, result, captured, error); status != 0) return status;
  return Concluded(options, heard, report.passed, error);
}
