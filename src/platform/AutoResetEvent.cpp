#include "platform/AutoResetEvent.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#elif defined(_WIN32)
#include <windows.h>
#include <synchapi.h>
#endif

// Where the system parks a thread on a word (a futex, WaitOnAddress),
// the waiter sleeps there, with the timed wait std::atomic::wait lacks;
// elsewhere it waits on the atomic, timed waits in short naps.
#if defined(__linux__) || defined(_WIN32)
#define SIGGEN_PARK_ON_WORD 1
#else
#define SIGGEN_PARK_ON_WORD 0
#endif

namespace platform {

namespace {

#if defined(__linux__)
static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));

// Sleeps while `word` still reads 0, at most `timeout` (none when null).
void Park(std::atomic<std::int32_t>& word, const std::chrono::nanoseconds* timeout) noexcept {
  timespec relative{};
  if (timeout != nullptr) {
    const auto ns = timeout->count();
    relative = timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  }
  syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAIT_PRIVATE, 0,
          timeout != nullptr ? &relative : nullptr, nullptr, 0);
}

void Unpark(std::atomic<std::int32_t>& word) noexcept {
  syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
}
#elif defined(_WIN32)
static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));

// GCC 12's std::atomic::wait on Windows can miss a notification (it has
// no futex there): the system's own wait on an address instead.
void Park(std::atomic<std::int32_t>& word, const std::chrono::nanoseconds* timeout) noexcept {
  std::int32_t unsignalled = 0;
  const DWORD ms = timeout == nullptr ? INFINITE
                                      : static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(*timeout).count());
  WaitOnAddress(reinterpret_cast<std::int32_t*>(&word), &unsignalled, sizeof unsignalled, ms);
}

void Unpark(std::atomic<std::int32_t>& word) noexcept {
  WakeByAddressSingle(reinterpret_cast<std::int32_t*>(&word));
}
#endif

}  // namespace

void AutoResetEvent::Set() noexcept {
  if (signalled_.exchange(1, std::memory_order_release) != 0) return;
#if SIGGEN_PARK_ON_WORD
  Unpark(signalled_);
#else
  signalled_.notify_one();
#endif
}

void AutoResetEvent::Wait() noexcept {
  while (signalled_.exchange(0, std::memory_order_acquire) == 0) {
#if SIGGEN_PARK_ON_WORD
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
#if SIGGEN_PARK_ON_WORD
    const auto relative = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
    Park(signalled_, &relative);
#else
    // Elsewhere: short naps, so a missed wake-up costs at most one of them.
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(1)));
#endif
  }
  return true;
}

}  // namespace platform
