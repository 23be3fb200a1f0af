#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// Modules on the pulse server this process points at (PulseAudio's, or
// PipeWire's pulse server), through pactl.

// Loads a module with its arguments ("sink_name=second ...") and returns
// its index; throws when the server refuses.
int LoadPulseModule(const std::string& module, const std::string& arguments);
void UnloadPulseModule(int index);

// A sink's volume, in percent of unity (100: the samples pass untouched).
void SetSinkVolume(const std::string& sink, int percent);

// A second pipe sink, stereo s16le at `rate`, writing to a FIFO of its own
// (which a FifoRecorder should drain, as a card would take what it plays);
// `extraArguments` for the server's own options. Unloaded when the object goes.
class PipeSink {
 public:
  PipeSink(const std::string& name, unsigned rate, const std::string& extraArguments = "");
  ~PipeSink();
  PipeSink(const PipeSink&) = delete;
  PipeSink& operator=(const PipeSink&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& FifoPath() const { return fifo_; }

 private:
  std::string name_;
  std::string dir_;
  std::string fifo_;
  int module_ = -1;
};

// A source fed from a FIFO this process writes (module-pipe-source), for
// capturing known audio from a named source: stereo in a PulseAudio sample
// format ("s16le", ...) at a rate. Unloaded when the object goes.
class PipeSource {
 public:
  PipeSource(const std::string& name, const std::string& sampleFormat, unsigned rate);
  ~PipeSource();
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  const std::string& Name() const { return name_; }
  // Writes all of `bytes` into the FIFO (waiting, bounded, for room while
  // the source reads); false if it would not all go in within 10 s.
  bool Write(const void* bytes, std::size_t count);

 private:
  std::string name_;
  std::string dir_;
  std::string fifo_;
  int module_ = -1;
  int fd_ = -1;
};

}  // namespace testsupport
