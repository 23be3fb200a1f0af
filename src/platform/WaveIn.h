#pragma once

// Capture, beside playback: what comes back from the sound system while the
// signal plays, for checking it.
//
//   platform::WaveIn in;
//   if (in.Open("", outputName, format) != WaveResult::Ok) ... in.OpenError() says why
//   while (...) {
//     if (!in.WaitForFrames(100ms)) ...            // nothing came (a frozen server)
//     n = in.Read(buffer, maxFrames);              // never blocks
//   }
//   in.Failed(), in.Overruns(), in.CapturedRate()  // is the capture to be trusted
//
// Open(source, outputDevice, format):
//   `source` names a capture source in the stack's own terms: a PipeWire
//   node (a source; a sink, or "<sink>.monitor", for what that sink plays),
//   a PulseAudio source ("<sink>.monitor" included), an ALSA PCM.
//   An empty `source` is the monitor of the output playback goes to: of the
//   sink named `outputDevice`, or of the default sink when that is empty.
//   Plain ALSA has no monitor: there an empty source is NoDevice.
//   Capture runs on the stack the output's probe found (WaveOutProbe), so
//   on the one the output plays on; without a probe, or if that stack has
//   gone, the first that is there (PipeWire, PulseAudio, ALSA).
//   Results: Ok; NoDevice (no such source, no stack, or a server that did
//   not answer in time; OpenError() says which); BadFormat (the stack
//   refuses the format, or it is none the program plays).
//
// The stack's own thread (a sound server's loop, ALSA's device thread)
// copies what it captures into a ring of four seconds, allocated at Open;
// it never blocks, allocates or takes a lock the reader holds. What is
// lost is counted, never silently dropped (Overruns, LostFrames): the ring
// full because the reader fell behind, a hole in PulseAudio's stream, an
// overrun at an ALSA card, cycles PipeWire's graph ran without handing
// this stream their buffers (this program held up).
//
// Every call returns within a bound: Open within the servers' reply time
// (kServerReplyTimeout; on PipeWire it returns once the stream is linked
// and running, or at that bound), WaitForFrames within its timeout, Close
// within the output side's release time whatever state the server is in.
//
// Threads: one thread calls everything on a WaveIn. A WaveInDevice's
// counters, Failed and CapturedRate may be read from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"
#include "platform/WaveOut.h"

namespace platform {

// An open capture stream, as a sound stack's backend provides it.
class WaveInDevice {
 public:
  virtual ~WaveInDevice() = default;
  // The sound stack it captures on, for messages ("PulseAudio").
  virtual const char* StackName() const = 0;
  // Copies up to `maxFrames` whole frames that have arrived to `dst`, the
  // oldest first, and returns how many; 0 when none has. Never blocks.
  virtual std::size_t Read(std::byte* dst, std::size_t maxFrames) = 0;
  // Frames that have arrived and not been read.
  virtual std::size_t AvailableFrames() const = 0;
  // Waits until at least `frames` frames (at most the ring's size) are
  // there to read, or `timeout` has passed; false on time-out, and at once
  // when the device has failed with fewer than that left in the ring.
  virtual bool WaitForFrames(std::chrono::milliseconds timeout, std::size_t frames) = 0;
  // The source went away (its server died, the card was unplugged): what
  // is in the ring can still be read, nothing more comes.
  virtual bool Failed() const = 0;
  // Times the capture lost audio (the ring was full, or the stack
  // reported an overrun or a hole): each one is a break in the stream.
  virtual std::uint64_t Overruns() const = 0;
  // Frames known to be lost in those breaks (an overrun the stack does not
  // measure counts in Overruns only).
  virtual std::uint64_t LostFrames() const = 0;
  // The rate the stack captures at, where it lets us see it (the server's
  // source or graph, the card), once known; 0 until then or where it
  // cannot be seen. Another rate than the stream's means the stack
  // resamples what it captured.
  virtual std::uint32_t CapturedRate() const = 0;
  virtual WaveResult Close() = 0;
};

// The capture sources of the first stack that is there, for -L.
std::vector<OutputDevice> ListCaptureDevices();

// A capture stream held open for the life of the object; destroying it
// closes it.
class WaveIn {
 public:
  WaveIn() = default;
  ~WaveIn() { Close(); }
  WaveIn(const WaveIn&) = delete;
  WaveIn& operator=(const WaveIn&) = delete;

  WaveResult Open(const std::string& source, const std::string& outputDevice, const WaveFormat& format);
  // Why the last Open did not succeed, in words ("no capture source
  // \"x\" on PulseAudio"); empty after a successful one.
  const std::string& OpenError() const { return openError_; }

  std::size_t Read(std::byte* dst, std::size_t maxFrames) { return device_ ? device_->Read(dst, maxFrames) : 0; }
  std::size_t AvailableFrames() const { return device_ ? device_->AvailableFrames() : 0; }
  bool WaitForFrames(std::chrono::milliseconds timeout, std::size_t frames = 1) {
    return device_ && device_->WaitForFrames(timeout, frames);
  }
  bool Failed() const { return device_ && device_->Failed(); }
  std::uint64_t Overruns() const { return device_ ? device_->Overruns() : 0; }
  std::uint64_t LostFrames() const { return device_ ? device_->LostFrames() : 0; }
  std::uint32_t CapturedRate() const { return device_ ? device_->CapturedRate() : 0; }
  const char* StackName() const { return device_ ? device_->StackName() : "capture device"; }
  bool IsOpen() const { return device_ != nullptr; }
  WaveResult Close();

 private:
  std::unique_ptr<WaveInDevice> device_;
  std::string openError_;
};

}  // namespace platform
