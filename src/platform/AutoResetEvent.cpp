#include "platform/AutoResetEvent.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#endif

namespace platform {

namespace {

#if defined(__linux__)
static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));

// Sleeps while `word` still reads 0, at most `timeout` (none when null).
void Park(std::atomic<std::int32_t>& word, const timespec* timeout) noexcept {
  syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAIT_PRIVATE, 0, timeout,
          nullptr, 0);
}

void Unpark(std::atomic<std::int32_t>& word) noexcept {
  syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
}
#endif

}  // namespace

void AutoResetEvent::Set() noexcept {
  if (signalled_.exchange(1, std::memory_order_release) != 0) return;
#if defined(__linux__)
  Unpark(signalled_);
#else
  signalled_.notify_one();
#endif
}

void AutoResetEvent::Wait() noexcept {
  while (signalled_.exchange(0, std::memory_order_acquire) == 0) {
#if defined(__linux__)
    Park(signalled_, nullptr);
#else
    signalled_.wait(0, std::memory_order_relaxed);
#endif
  }
}

bool AutoResetEvent::WaitFor(std::chrono::nanoseconds timeout) noexcept {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (signalled_.exchange(0, std::memory_order_acquire) == 0) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
#if defined(__linux__)
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    Park(signalled_, &relative);
#else
    // Elsewhere: short naps, so a missed wake-up costs at most one of them.
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(1)));
#endif
  }
  return true;
}

}  // namespace platform
