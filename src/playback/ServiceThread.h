#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/AutoResetEvent.h"
#include "platform/Thread.h"
#include "platform/WaveFormat.h"
#include "playback/PlaybackDropout.h"
#include "signal/StreamFormat.h"

// The output "Пуск" plays to, by the sound stack's own name for it (the
// command line's --device); empty for the stack's default. Read, as
// PlayFormat is, when a worker is constructed.
extern std::string PlayOutput;

// The playback worker. Constructing one starts it: it opens the output
// device PlayOutput names (empty: the default) for stereo in the format "Пуск" plays (PlayFormat, read
// when it is constructed; 44100 Hz 16-bit unless the command line chose
// another), keeps two buffers queued and
// refills each from the current generator settings as soon as it has been
// played, until it is told to stop (Terminate) or the device fails. It owns
// the device and its buffer memory for the length of its run. A device
// that cannot be opened just ends the run; a device that fails while
// playing (an error, or no buffer played for two seconds) ends it and
// calls `onDeviceFailure` on the worker's thread with why, in words, after
// the stack's name ("PulseAudio: connection terminated", "ALSA: no buffer
// came back for 2 s"). A shorter stall, and
// every dropout the device reports, is handed to `onDropout` on the
// worker's thread, once each, and playback goes on.
// Given a number of frames, it plays exactly that many (the last buffer
// cut short), lets the device play out what it holds, and ends; Completed
// then says so. Where the sound stack shows the rate it plays, `onResampled`
// is called on the worker's thread each time that changes: with the rate
// it resamples to, and with the stream's own once it no longer does (the
// stream's own rate at the start is not told). Where it shows that it
// plays the samples in a format that cannot hold them all (a 16-bit sink
// given s24), `onNarrowed` is called with that format's name ("s16") and
// the stack's, once for each new format. Where it shows that another
// client's stream plays into the same output, `onShared` is called once
// with the stack's name.
// Given `prepared` bytes of the stream's format instead, it plays those,
// block by block as they lie, and then ends as above: a signal made ahead
// (a sweep's steps) plays exactly and without a gap. They must outlive the
// worker.
class TServiceThread final : public platform::TThread {
 public:
  using FailureReport = std::function<void(const std::string& reason)>;
  using DropoutReport = std::function<void(const PlaybackDropout&)>;
  using RateReport = std::function<void(std::uint32_t playedRate)>;
  using FormatReport = std::function<void(const char* playedFormat, const char* stack)>;
  using MixReport = std::function<void(const char* stack)>;

  explicit TServiceThread(FailureReport onDeviceFailure = {}, DropoutReport onDropout = {},
                          std::optional<std::uint64_t> frames = std::nullopt, RateReport onResampled = {},
                          FormatReport onNarrowed = {}, MixReport onShared = {},
                          std::span<const std::byte> prepared = {})
      : onDeviceFailure_(std::move(onDeviceFailure)),
        onDropout_(std::move(onDropout)),
        onResampled_(std::move(onResampled)),
        onNarrowed_(std::move(onNarrowed)),
        onShared_(std::move(onShared)),
        frames_(prepared.empty() ? frames : std::optional<std::uint64_t>(prepared.size() / FrameBytes(PlayFormat))),
        format_(PlayFormat),
        output_(PlayOutput),
        prepared_(prepared) {
    Start();
  }
  ~TServiceThread() override { TerminateAndWait(); }

  // Every frame asked for has been played out.
  bool Completed() const { return completed_.load(std::memory_order_acquire); }

 protected:
  void Execute() override;
  // Stop wakes the worker at once instead of at the next buffer's end.
  void TerminateRequested() noexcept override { event_.Set(); }

 private:
  const FailureReport onDeviceFailure_;
  const DropoutReport onDropout_;
  const RateReport onResampled_;
  const FormatReport onNarrowed_;
  const MixReport onShared_;
  const std::optional<std::uint64_t> frames_;
  const StreamFormat format_;
  const std::string output_;
  const std::span<const std::byte> prepared_;
  std::atomic<bool> completed_{false};
  // The event the device signals; a member, so that Terminate can set it.
  platform::AutoResetEvent event_;
};

// The device format a worker opens for `format`: stereo, its rate and
// sample encoding.
platform::WaveFormat StereoWaveFormat(const StreamFormat& format);

// The worker started by the last press of "Пуск"; used by the UI thread only.
extern std::unique_ptr<TServiceThread> ServiceThread;
