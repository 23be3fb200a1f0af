/*
 * Records a FIFO on a background thread while the test goes on. The constructor opens and empties
 * the FIFO, then starts the reader, which appends whole frames to bytes_ and notes the running
 * frame count and time in arrivals_. mutex_ guards both, and the getters return copies, so a
 * caller's data stays fixed while recording continues. The waiting methods poll the same state
 * every 10 ms.
 */
#include "support/FifoRecorder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testsupport {

FifoRecorder::FifoRecorder(const std::string& fifoPath, std::size_t frameBytes) : frameBytes_(frameBytes) {
  if (frameBytes_ == 0) throw std::invalid_argument("FifoRecorder: a frame of no bytes");
  // Opening without O_NONBLOCK would wait for a writer; with it, reads from an empty FIFO also
  // return at once, which ends the draining loop below.
  fd_ = open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd_ < 0) throw std::runtime_error("cannot open " + fifoPath);
  // A deep pipe (about 6 s of audio), so that a busy machine delaying this
  // reader never makes the sink drop what it writes.
  if (fcntl(fd_, F_SETPIPE_SZ, 1 << 20) < 0) std::perror("FifoRecorder: F_SETPIPE_SZ");
  char drain[65536];
  while (read(fd_, drain, sizeof drain) > 0) {
  }
  // Started last, once the descriptor is ready and the old data is gone.
  reader_ = std::thread([this] { Read(); });
}

FifoRecorder::~FifoRecorder() {
  // The reader must be joined before the descriptor is closed, as it may still be polling it.
  stop_ = true;
  reader_.join();
  close(fd_);
}

void FifoRecorder::Read() {
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> chunk(1 << 20);
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 20 ms limit lets the loop see stop_ even when nothing is written.
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = read(fd_, chunk.data(), chunk.size());
    if (n <= 0) continue;
    pending.insert(pending.end(), chunk.data(), chunk.data() + n);
    // Rounds down to whole frames: with 4-byte frames and 10 bytes pending, 8 are recorded and 2
    // wait for the next read.
    const std::size_t whole = pending.size() / frameBytes_ * frameBytes_;
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    arrivals_.emplace_back(bytes_.size() / frameBytes_, std::chrono::steady_clock::now());
  }
}

std::vector<std::int16_t> FifoRecorder::Samples() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int16_t> samples(bytes_.size() / sizeof(std::int16_t));
  if (!samples.empty()) std::memcpy(samples.data(), bytes_.data(), samples.size() * sizeof(std::int16_t));
  return samples;
}

std::vector<std::uint8_t> FifoRecorder::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t FifoRecorder::FrameCount() const {
  std::lock_guard lock(mutex_);
  return bytes_.size() / frameBytes_;
}

std::chrono::steady_clock::time_point FifoRecorder::ArrivalOf(std::size_t frame) const {
  std::lock_guard lock(mutex_);
  // Counts are totals after a read, hence the strict comparison: after reads ending at 100 and 250
  // frames, frame 100 came with the second. A frame not yet recorded gives max().
  for (const auto& [frames, when] : arrivals_)
    if (frames > frame) return when;
  return std::chrono::steady_clock::time_point::max();
}

std::vector<FifoRecorder::Arrival> FifoRecorder::Arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

std::size_t FifoRecorder::WaitForSound(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t scanned = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // scanned survives between rounds, so silence already checked is not read again.
      for (; (scanned + 1) * frameBytes_ <= bytes_.size(); ++scanned) {
        const auto frame = bytes_.begin() + static_cast<std::ptrdiff_t>(scanned * frameBytes_);
        if (std::any_of(frame, frame + static_cast<std::ptrdiff_t>(frameBytes_), [](std::uint8_t b) { return b != 0; }))
          return scanned;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return SIZE_MAX;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool FifoRecorder::WaitForPlaying(std::size_t frames, std::chrono::milliseconds timeout) const {
  const std::size_t sounding = WaitForSound(timeout);
  // Sound at frame 1000 with 500 frames asked for waits for a total of 1500. SIZE_MAX is ruled out
  // first, since adding to it would wrap round.
  return sounding != SIZE_MAX && WaitForFrames(sounding + frames, timeout);
}

bool FifoRecorder::WaitForFrames(std::size_t frames, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (FrameCount() < frames) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
