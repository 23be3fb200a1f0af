#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// What a pipe sink writes to its FIFO: stereo in a PulseAudio sample
// format ("s16le", "s24le" (three bytes), "s32le" or "float32le") at a
// rate. The default is what every stack's sink wrote before rates and
// formats could be chosen.
struct PipeSinkFormat {
  std::string sampleFormat = "s16le";
  unsigned rate = 44100;

  // Bytes of one stereo frame.
  std::size_t FrameBytes() const;
};

// A private sound stack for one test process, whose default output ends in
// a FIFO that a FifoRecorder can read sample for sample. Constructing one
// points this process (and its children) at it through the environment and
// starts it.
class SoundStack {
 public:
  virtual ~SoundStack() = default;
  virtual std::string Name() const = 0;
  virtual void Start() = 0;   // again after Kill
  virtual void Kill() = 0;    // SIGKILL, as when the server crashes
  virtual void Freeze() = 0;  // SIGSTOP
  virtual void Thaw() = 0;    // SIGCONT
  virtual bool Running() = 0;
  virtual const std::string& FifoPath() const = 0;
  // Playback streams (or, without a server, processes holding the device).
  virtual int Streams() const = 0;
  // The server's processes, whose CPU a benchmark counts (none for ALSA).
  virtual std::vector<int> ServerPids() = 0;
  // Whether the sink writes to its FIFO while nothing plays.
  virtual bool SinkRunsWhenIdle() const { return true; }
};

// How long a stack lets the program be held up before sound is lost, where
// that is the stack's to choose; 0 keeps each stack's default.
struct StackMargins {
  // The PipeWire graph's longest period (default.clock.max-quantum),
  // frames; PipeWire's own default is 2048.
  unsigned pipeWireMaxQuantum = 0;
  // The ALSA test card's buffer, frames; 1024 by default.
  unsigned alsaCardFrames = 0;
};

// The stack named by SIGGEN_TEST_STACK: "pulseaudio" (the default),
// "pipewire" or "alsa".
std::unique_ptr<SoundStack> MakeSoundStack(const StackMargins& margins = {});

// Waits until the previous test's streams are gone and the sink has
// written out what they left behind, so that a recorder started next hears
// only what comes after.
void SettleSink(SoundStack& stack);

}  // namespace testsupport
