#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// Plain ALSA with no sound server, with capture PCMs that give known audio:
// ALSA's file plugin over the null PCM, reading what it captures from an
// input file (`infile`). One configuration for the whole process, as
// alsa-lib reads it once: construct it before anything in the process
// opens an ALSA device. It points the process at no server.
//
//   FilePcm(): captures the bytes of FilePath() (written before the PCM is
//     opened), then silence.
//   FifoPcm(): captures what is written to FifoPath(), which this object
//     holds open, so a PCM opened on it never waits for a writer and
//     waits in its reads until something is written (a stalled card).
class AlsaCapturePcm {
 public:
  AlsaCapturePcm();
  ~AlsaCapturePcm();
  AlsaCapturePcm(const AlsaCapturePcm&) = delete;
  AlsaCapturePcm& operator=(const AlsaCapturePcm&) = delete;

  static constexpr const char* FilePcm() { return "siggen_capture_file"; }
  static constexpr const char* FifoPcm() { return "siggen_capture_fifo"; }
  // Silence through ALSA's linear plugin, which takes integer samples
  // only: floats are refused.
  static constexpr const char* IntegerOnlyPcm() { return "siggen_capture_integer_only"; }
  const std::string& FilePath() const { return file_; }
  const std::string& FifoPath() const { return fifo_; }

  // Replaces the input file's content.
  void SetFile(const void* bytes, std::size_t count) const;
  // Writes into the FIFO; false if not all of it fitted.
  bool WriteFifo(const void* bytes, std::size_t count) const;
  // Ends the FIFO's input: a read waiting in it returns.
  void CloseFifo();

 private:
  std::string dir_;
  std::string file_;
  std::string fifo_;
  int fifoFd_ = -1;
};

}  // namespace testsupport
