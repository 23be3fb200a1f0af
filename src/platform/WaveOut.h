#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/WaveFormat.h"
#include "platform/WaveHeader.h"

namespace platform {

enum class WaveResult {
  Ok = 0,
  NoDevice,      // no such output device, or it cannot be had now
  BadFormat,     // the device refuses the format
  BadHeader,     // a header without a buffer, or one of a length the format cannot split
  NotPrepared,   // written or unprepared before it was prepared
  StillPlaying,  // the header is queued on the device
  QueueFull,
  DeviceFailed,  // the device went away while open; nothing more plays
  NotOpen,
};

const char* Describe(WaveResult result);

// A stretch the device could not play: from `at` (steady clock) it had
// nothing to play, or was kept from playing, for `frames` frames.
struct DeviceDropout {
  std::chrono::steady_clock::time_point at;
  std::uint64_t frames = 0;
};

// An open output device. It plays the buffers written to it in order and
// sets the event it was opened with once on opening, once each time a
// buffer has been played completely, and once when it fails.
class WaveOutDevice {
 public:
  virtual ~WaveOutDevice() = default;
  // The sound stack it plays on, for messages ("PulseAudio").
  virtual const char* StackName() const { return "audio device"; }
  // The writer's thread: the oldest dropout the device (or its sound
  // server) has seen and not yet handed out; false when there is none.
  virtual bool NextDropout(DeviceDropout&) { return false; }
  // Any thread: the rate the stack turned out to play at, where it lets us
  // see it (a sound server's graph or sink), once known; 0 until then or
  // where it cannot be seen. A rate other than the stream's means the
  // stack resamples what it is given.
  virtual std::uint32_t PlayedRate() const { return 0; }
  // Any thread: where the stack lets us see it, the sample format it turned
  // out to play the stream in when that format cannot hold every sample of
  // the stream's (a 16-bit sink given s24, a float graph given s32), by its
  // name ("s16", "u8"), a string that lives as long as the program; null
  // where the stream's samples pass unchanged, until known, or where it
  // cannot be seen.
  virtual const char* NarrowedTo() const { return nullptr; }
  // Any thread: where the stack lets us see it, whether another client's
  // stream has played into the same output since this one started, so
  // that what the output plays is a mix and not the stream's samples.
  virtual bool Shared() const { return false; }
  virtual WaveResult PrepareHeader(WaveHeader& header) = 0;
  // Queues a prepared buffer behind those already queued; returns at once.
  virtual WaveResult Write(WaveHeader& header) = 0;
  // Stops playback at once and marks every queued buffer done.
  virtual WaveResult Reset() = 0;
  // Once the last buffer is written: no more comes, so the device plays
  // all it was given, however little, and then what it or its server
  // still holds (a buffer may be marked done while part of it waits to be
  // heard). Returns at once; Drained says when all has been heard, and the
  // event is set then. A device that holds nothing beyond its queued
  // buffers is drained once they are done.
  virtual void StartDrain() {}
  virtual bool Drained() { return true; }
  // The device has gone away (its server died, the card was unplugged);
  // what it had been given was not all heard.
  virtual bool Failed() const { return false; }
  // Any thread, once Failed: why, in words a person reads after the
  // stack's name ("the server closed the connection"). A string that lives
  // as long as the program, so that the sound thread that sees the failure
  // names it without allocating.
  virtual const char* FailureReason() const { return "the device failed"; }
  virtual WaveResult UnprepareHeader(WaveHeader& header) = 0;
  virtual WaveResult Close() = 0;
};

// An output device (or a capture source) by the sound stack's own name,
// its description, and whether it is the one the stack plays to (or
// captures from) when none is named. The names and descriptions come from
// the stack and whoever set them there: print them through PrintableText.
struct OutputDevice {
  std::string name, description;
  bool isDefault = false;
  // The sound stack it is on ("PulseAudio"), filled in by the driver.
  std::string stack;
};

// The format of interleaved samples in one of the encodings the program
// plays; 16-bit PCM, the program's default, where none is named.
WaveFormat PcmFormat(std::uint16_t channels, std::uint32_t samplesPerSec,
                     SampleEncoding encoding = SampleEncoding::S16);

// `output` names an output device in the sound stack's own terms; empty
// for the stack's default.
// Whether the output exists and takes the format.
WaveResult WaveOutProbe(const std::string& output, const WaveFormat& format);
// The output in words, for messages ("the default output of PulseAudio"):
// after a successful probe, where it is.
std::string OutputDeviceName(const std::string& output);
// The output devices the system offers, by name; empty when there is no stack.
std::vector<OutputDevice> ListOutputDevices();

// An output device held open for the life of the object; destroying it
// closes the device.
class WaveOut {
 public:
  WaveOut() = default;
  ~WaveOut() { Close(); }
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  WaveResult Open(const std::string& output, const WaveFormat& format, AutoResetEvent& event);
  WaveResult PrepareHeader(WaveHeader& header);
  WaveResult Write(WaveHeader& header);
  WaveResult Reset();
  WaveResult UnprepareHeader(WaveHeader& header);
  WaveResult Close();
  void StartDrain() {
    if (device_) device_->StartDrain();
  }
  bool Drained() { return !device_ || device_->Drained(); }
  bool Failed() const { return device_ && device_->Failed(); }
  const char* FailureReason() const { return device_ ? device_->FailureReason() : "the device is not open"; }
  const char* StackName() const { return device_ ? device_->StackName() : "audio device"; }
  bool NextDropout(DeviceDropout& dropout) { return device_ && device_->NextDropout(dropout); }
  std::uint32_t PlayedRate() const { return device_ ? device_->PlayedRate() : 0; }
  const char* NarrowedTo() const { return device_ ? device_->NarrowedTo() : nullptr; }
  bool Shared() const { return device_ && device_->Shared(); }

 private:
  std::unique_ptr<WaveOutDevice> device_;
};

}  // namespace platform
