#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "playback/CurrentRunFailure.h"
#include "playback/PlaybackDropout.h"
#include "playback/ServiceThread.h"

// The caller's side of playback, the same for the window, -n and --verify:
// it starts workers with its own reports, keeps what they report (a failed
// device, dropouts, what the stack does to the stream) and tells it as
// lines for stderr when its owner asks, from the owner's thread, never the
// worker's (stderr may block, and the window's box must come from its
// loop). One worker runs at a time; each Start begins a run, and what a
// run tells once (a resampling, another stream in the mix) is told again
// in the next. The session must outlive its workers.
class PlaybackSession {
 public:
  // Where told lines go; each ends in a newline.
  using LineSink = std::function<void(const std::string& line)>;
  // Called on a worker's thread right after it reported: a nudge to the
  // owner's thread to look soon. Must not block or allocate.
  using Wake = std::function<void()>;

  // How the current run stands, as Look finds it.
  enum class RunState {
    Playing,    // still running
    Completed,  // every frame asked for was played out
    Failed,     // the device failed while playing; FailureText says why
    NotOpened,  // it ended without playing: the device could not be opened
  };

  // What the runs told so far lost.
  struct Losses {
    std::uint64_t told = 0;        // dropouts told line by line
    std::uint64_t untold = 0;      // dropouts that came when the log was full
    std::uint64_t framesLost = 0;  // frames the told ones lost
  };

  explicit PlaybackSession(Wake onFailure = {}, Wake onNews = {});
  PlaybackSession(const PlaybackSession&) = delete;
  PlaybackSession& operator=(const PlaybackSession&) = delete;

  // Owner's thread, with no worker of this session running: starts a run
  // in PlayFormat (see TServiceThread for `frames` and `prepared`). Throws
  // what TServiceThread's making throws. The worker is handed back rather
  // than kept: the window holds it in its slot, ServiceThread, which the
  // handlers and their tests look at; -n and --verify in a local.
  std::unique_ptr<TServiceThread> Start(std::optional<std::uint64_t> frames = std::nullopt,
                                        std::span<const std::byte> prepared = {});

  // Owner's thread: what the current run's worker has come to. A failure
  // is found once (see TakeFailure); a worker that ended without completing
  // is found Failed or NotOpened at every look.
  RunState Look(const TServiceThread& worker);
  // The error for a run found Failed or NotOpened: the device's words when
  // it failed while playing, else that there was no device to open.
  const std::string& FailureText() const { return failureText_; }

  // Owner's thread: the current run's device failure, with the stack's
  // reason, once each; nothing after Stopped until the next Start.
  std::optional<std::string> TakeFailure() { return failure_.Take(); }
  // Owner's thread: the user stopped the run; what it reports from now on
  // is no news.
  void Stopped() { failure_.Stop(); }

  // Owner's thread: tells what has come since the last look, the stack's
  // conversions first (each change of rate once, each narrowing report
  // once, a mix once a run), then each dropout.
  void Tell(const LineSink& sink = WriteToStderrIfRoom);
  void TellConversions(const LineSink& sink = WriteToStderrIfRoom);
  void TellNarrowing(const LineSink& sink = WriteToStderrIfRoom);
  void TellDropouts(const LineSink& sink = WriteToStderrIfRoom);

  // Owner's thread: the dropouts of every run so far.
  Losses Lost() const;
  // The line that sums them up ("... lost in all"), when there were any.
  std::optional<std::string> LossSummary() const;
  // Any rate other than the stream's the current run's stack was found to
  // play, the last one; 0 when none.
  std::uint32_t ResampledTo() const { return resampledTo_.load(std::memory_order_acquire); }

 private:
  void TellRate(const LineSink& sink);
  void TellMix(const LineSink& sink);

  const Wake onFailure_, onNews_;
  CurrentRunFailure failure_;
  DropoutLog dropouts_;
  // From the worker's thread: the rate its stack last played, any other
  // than the stream's, the narrowing reports (counted, so that the same
  // format reported again is told again) and the last one's words, and
  // the stack another stream plays into the output on.
  std::atomic<std::uint32_t> playedRate_{0};
  std::atomic<std::uint32_t> resampledTo_{0};
  std::atomic<unsigned> narrowings_{0};
  std::atomic<const char*> narrowedTo_{nullptr};
  std::atomic<const char*> narrowedBy_{"the server"};
  std::atomic<const char*> sharedOn_{nullptr};
  // The owner's thread's alone.
  std::uint32_t streamRate_ = 0;
  std::uint32_t rateTold_ = 0;
  unsigned narrowingsTold_ = 0;
  bool mixTold_ = false;
  Losses lost_;
  std::string failureText_;
  RunState ended_ = RunState::Playing;  // Failed or NotOpened once found
};

// The error for a device that failed while playing, for `reason` in the
// stack's words.
std::string DeviceFailedText(const std::string& reason);
