// A sound card for tests, in a process of its own: drains the FIFO that
// ALSA's file plugin writes at 44100 frames per second with a budget of
// 2048 frames, as a card's clock would, and passes what it took to another
// FIFO. While nothing comes in it plays silence, as a card does.
//
// paced_card <input fifo> <output fifo> <file to create once ready> [buffer bytes]
// The buffer is the input pipe's size (4096 bytes, 1024 frames, unless
// given; the kernel rounds it up to a power of two of pages).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: paced_card IN OUT READY [BUFFER_BYTES]\n");
    return 2;
  }
  // Both ends held open read-write, so neither side ever sees a pipe
  // without a reader or writer; the small input pipe is the card's buffer.
  const int in = open(argv[1], O_RDWR | O_NONBLOCK);
  const int out = open(argv[2], O_RDWR | O_NONBLOCK);
  if (in < 0 || out < 0) {
    std::perror("paced_card: open");
    return 1;
  }
  const int bufferBytes = argc == 5 ? std::atoi(argv[4]) : 4096;
  if (bufferBytes <= 0 || fcntl(in, F_SETPIPE_SZ, bufferBytes) < 0) {
    std::perror("paced_card: buffer");
    return 1;
  }
  std::fclose(std::fopen(argv[3], "w"));

  using Clock = std::chrono::steady_clock;
  constexpr std::uint64_t kRate = 44100, kBudget = 2048, kFrameBytes = 4;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastInput = start;
  std::uint64_t played = 0;
  std::vector<char> pending;  // a partial frame carried to the next read
  std::vector<char> buffer(kBudget * kFrameBytes);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const Clock::time_point now = Clock::now();
    const auto due = static_cast<std::uint64_t>(std::chrono::duration<double>(now - start).count() * kRate);
    if (due - played > kBudget) played = due - kBudget;
    const std::uint64_t frames = due - played;
    if (frames == 0) continue;
    const ssize_t n = read(in, buffer.data(), frames * kFrameBytes - pending.size());
    if (n > 0) {
      pending.insert(pending.end(), buffer.data(), buffer.data() + n);
      const std::size_t whole = pending.size() / kFrameBytes * kFrameBytes;
      [[maybe_unused]] const ssize_t w = write(out, pending.data(), whole);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
      played += whole / kFrameBytes;
      lastInput = now;
    } else if (now - lastInput > std::chrono::milliseconds(50)) {
      const std::vector<char> silence(frames * kFrameBytes, 0);
      [[maybe_unused]] const ssize_t w = write(out, silence.data(), silence.size());
      played += frames;
    }
  }
}
