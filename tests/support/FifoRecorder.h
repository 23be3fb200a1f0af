#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Records the stereo frames a pipe sink writes to its FIFO, from the moment
// it is constructed (what was already waiting in the FIFO is dropped):
// 16-bit frames (four bytes), or frames of `frameBytes` bytes in any
// format, kept as they came.
class FifoRecorder {
 public:
  explicit FifoRecorder(const std::string& fifoPath) : FifoRecorder(fifoPath, 4) {}
  FifoRecorder(const std::string& fifoPath, std::size_t frameBytes);
  ~FifoRecorder();
  FifoRecorder(const FifoRecorder&) = delete;
  FifoRecorder& operator=(const FifoRecorder&) = delete;

  // Interleaved 16-bit samples recorded so far (left, right, left, ...),
  // for four-byte frames.
  std::vector<std::int16_t> Samples() const;
  // The bytes recorded so far, whole frames only.
  std::vector<std::uint8_t> Bytes() const;
  std::size_t FrameBytes() const { return frameBytes_; }
  std::size_t FrameCount() const;
  // Waits until at least `frames` frames have arrived; false on time-out.
  bool WaitForFrames(std::size_t frames, std::chrono::milliseconds timeout) const;
  // Waits until a frame that is not silent (not all its bytes zero) has
  // arrived and returns its index, or SIZE_MAX on time-out.
  std::size_t WaitForSound(std::chrono::milliseconds timeout) const;
  // Waits until sound has arrived and `frames` more frames after its
  // start, each within `timeout`; false if either did not come. A count of
  // frames alone says nothing about playing: an idle pipe sink writes
  // silence, so frames arrive before a stream has even been opened.
  bool WaitForPlaying(std::size_t frames, std::chrono::milliseconds timeout) const;
  // When the chunk holding frame `frame` came out of the FIFO.
  std::chrono::steady_clock::time_point ArrivalOf(std::size_t frame) const;
  // Each read so far: the frames recorded after it, and when it returned
  // (steady_clock, the monotonic clock). The sink writes a cycle at a
  // time, so a cycle it skipped shows as its data arriving a period later
  // than its frame count says.
  using Arrival = std::pair<std::size_t, std::chrono::steady_clock::time_point>;
  std::vector<Arrival> Arrivals() const;

 private:
  void Read();

  const std::size_t frameBytes_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
  // (frames recorded after a read, when that read returned)
  std::vector<Arrival> arrivals_;
  std::thread reader_;
};

}  // namespace testsupport
