/*
 * Runs playback for its owner: a worker's callbacks leave their news in atomics, a dropout queue
 * and a failure slot, and the owner's thread turns it into text. Each callback stores first and
 * nudges afterwards, so the owner wakes to news already in place. Look decides how the run stands,
 * while the Tell methods compare what was reported with what was already told. Start may be called
 * only once the previous worker has ended, since it resets state that worker writes.
 */
#include "playback/PlaybackSession.h"

#include <cstdio>
#include <utility>

#include "platform/PrintableText.h"
#include "playback/StackConversion.h"
#include "signal/StreamFormat.h"

std::string DeviceFailedText(const std::string& reason) {
  return "the audio output device failed: " + platform::PrintableText(reason);
}

PlaybackSession::PlaybackSession(Wake onFailure, Wake onNews)
    : onFailure_(std::move(onFailure)), onNews_(std::move(onNews)) {}

std::unique_ptr<TServiceThread> PlaybackSession::Start(std::optional<std::uint64_t> frames,
                                                       std::span<const std::byte> prepared) {
  // What a run tells once is the run's: the last worker has ended, so
  // nothing writes these now.
  streamRate_ = static_cast<std::uint32_t>(PlayFormat.rate);
  // With 44100 here, a first report of 44100 gives no line, while one of 48000 does.
  rateTold_ = streamRate_;
  playedRate_.store(0, std::memory_order_relaxed);
  resampledTo_.store(0, std::memory_order_relaxed);
  sharedOn_.store(nullptr, std::memory_order_relaxed);
  mixTold_ = false;
  failureText_.clear();
  ended_ = RunState::Playing;
  const std::uint64_t run = failure_.Start();
  const auto nudge = [](const Wake& wake) {
    if (wake) wake();
  };
  return std::make_unique<TServiceThread>(
      [this, run, nudge](const std::string& reason) {
        // The captured run number lets Take discard a report that arrives after Stopped or a later
        // Start, since it no longer matches.
        failure_.Failed(run, reason);
        nudge(onFailure_);
      },
      [this, nudge](const PlaybackDropout& dropout) {
        dropouts_.Push(dropout);
        nudge(onNews_);
      },
      frames,
      [this, nudge, stream = streamRate_](std::uint32_t rate) {
        // Any stretch resampled is kept, though the stack went back.
        if (rate != stream) resampledTo_.store(rate, std::memory_order_release);
        playedRate_.store(rate, std::memory_order_release);
        nudge(onNews_);
      },
      [this, nudge](const char* format, const char* stack) {
        // Both names go in before the counter's release increment, so an owner that sees the new
        // count also sees them.
        narrowedBy_.store(stack, std::memory_order_relaxed);
        narrowedTo_.store(format, std::memory_order_relaxed);
        narrowings_.fetch_add(1, std::memory_order_release);
        nudge(onNews_);
      },
      [this, nudge](const char* stack) {
        sharedOn_.store(stack, std::memory_order_release);
        nudge(onNews_);
      },
      prepared);
}

PlaybackSession::RunState PlaybackSession::Look(const TServiceThread& worker) {
  // TakeFailure hands a reason over only once, so the verdict is kept in ended_ for later looks.
  if (ended_ != RunState::Playing) return ended_;
  if (std::optional<std::string> reason = TakeFailure()) {
    failureText_ = DeviceFailedText(*reason);
    return ended_ = RunState::Failed;
  }
  if (worker.Completed()) return RunState::Completed;
  // Finished is read before the repeated looks: Execute records its outcome before it returns, so
  // what they find then is final.
  if (!worker.Finished()) return RunState::Playing;
  // It may have completed, or failed, since the looks above.
  if (worker.Completed()) return RunState::Completed;
  if (std::optional<std::string> reason = TakeFailure()) {
    failureText_ = DeviceFailedText(*reason);
    return ended_ = RunState::Failed;
  }
  failureText_ = "no audio output device";
  return ended_ = RunState::NotOpened;
}

void PlaybackSession::Tell(const LineSink& sink) {
  TellConversions(sink);
  TellDropouts(sink);
}

void PlaybackSession::TellConversions(const LineSink& sink) {
  TellRate(sink);
  TellNarrowing(sink);
  TellMix(sink);
}

void PlaybackSession::TellRate(const LineSink& sink) {
  const std::uint32_t rate = playedRate_.load(std::memory_order_acquire);
  if (rate == 0 || rate == rateTold_) return;
  rateTold_ = rate;
  sink(ResampledLine(rate, streamRate_));
}

void PlaybackSession::TellNarrowing(const LineSink& sink) {
  // Reports between two looks merge: a count going from 3 to 5 gives one line, with the latest
  // format.
  const unsigned count = narrowings_.load(std::memory_order_acquire);
  if (count == narrowingsTold_) return;
  narrowingsTold_ = count;
  sink(NarrowedLine(narrowedTo_.load(std::memory_order_relaxed), narrowedBy_.load(std::memory_order_relaxed)));
}

void PlaybackSession::TellMix(const LineSink& sink) {
  const char* stack = sharedOn_.load(std::memory_order_acquire);
  if (stack == nullptr || mixTold_) return;
  mixTold_ = true;
  sink(SharedLine(stack));
}

void PlaybackSession::TellDropouts(const LineSink& sink) {
  PlaybackDropout dropout;
  while (dropouts_.Pop(dropout)) {
    ++lost_.told;
    lost_.framesLost += dropout.frames;
    sink("signal-generator: " + DescribeDropout(dropout) + "\n");
  }
}

PlaybackSession::Losses PlaybackSession::Lost() const {
  Losses lost = lost_;
  // Reports refused by a full log leave no frame count behind, so untold raises the number of
  // dropouts but not framesLost.
  lost.untold = dropouts_.Overflowed();
  return lost;
}

std::optional<std::string> PlaybackSession::LossSummary() const {
  const Losses lost = Lost();
  const std::uint64_t count = lost.told + lost.untold;
  // Before the first Start the count is 0, so this return also keeps a zero rate out of the
  // division below. At 44100 Hz, 4410 lost frames read as 100.0 ms.
  if (count == 0) return std::nullopt;
  char summary[128];
  std::snprintf(summary, sizeof summary, "signal-generator: %llu dropout%s, %.1f ms (%llu frames) lost in all\n",
                static_cast<unsigned long long>(count), count == 1 ? "" : "s",
                1000.0 * double(lost.framesLost) / streamRate_, static_cast<unsigned long long>(lost.framesLost));
  return summary;
}
