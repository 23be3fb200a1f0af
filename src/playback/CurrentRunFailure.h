#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// Which device failure the window may show: only that of the run that is
// current when the box would show. A worker reports its failure from its
// own thread, a moment after it found it; by then the user may have
// pressed "Стоп" (the failure is no news) or "Пуск" again (it belongs to
// a run that is gone).
class CurrentRunFailure {
 public:
  // UI thread: a run starts; its number goes with its worker.
  std::uint64_t Start() { return ++current_; }
  // UI thread: the user stopped the run; anything it reports, now or
  // later, is not shown.
  void Stop() { ++current_; }
  // Any thread (the worker's, never a sound thread): run `run`'s device
  // failed, for `reason`.
  void Failed(std::uint64_t run, const std::string& reason) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      reason_ = reason;
    }
    failed_.store(run, std::memory_order_release);
  }
  // UI thread: the reason of the current run's failure when it waits to be
  // shown; each report is taken once.
  std::optional<std::string> Take() {
    const std::uint64_t failed = failed_.exchange(0, std::memory_order_acquire);
    if (failed == 0 || failed != current_) return std::nullopt;
    const std::lock_guard<std::mutex> lock(mutex_);
    return reason_;
  }

 private:
  std::uint64_t current_ = 0;  // UI thread only; no run is 0
  std::atomic<std::uint64_t> failed_{0};
  std::mutex mutex_;
  std::string reason_;  // the last failure's
};
