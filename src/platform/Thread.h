#pragma once

#include <atomic>
#include <exception>
#include <thread>

namespace platform {

// A worker thread with a cooperative stop flag. A subclass overrides
// Execute() and checks Terminated() to know when to end.
//
// C++ constructs a base before its subclass and destroys it after, so the
// thread may only run while the whole object exists: the most-derived class
// calls Start() last in its constructor and TerminateAndWait() first in its
// destructor. Destroying a running thread thus sets the flag and waits.
class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Asks the thread to end; does not wait.
  void Terminate() noexcept {
    terminated_.store(true, std::memory_order_release);
    TerminateRequested();
  }
  bool Terminated() const noexcept { return terminated_.load(std::memory_order_acquire); }

  // True once the run has ended (Execute returned, threw, or was skipped).
  bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
  // Blocks until the run has ended. From the owning thread only.
  void WaitFor();
  // What Execute() threw, if anything; valid after WaitFor().
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  TThread() = default;
  // Begins the run; throws std::system_error when no thread can be created.
  void Start();
  void TerminateAndWait();
  virtual void Execute() = 0;
  // Called by Terminate on the caller's thread, after the flag is set: a
  // subclass that sleeps on something of its own wakes itself here. Must
  // not block.
  virtual void TerminateRequested() noexcept {}

 private:
  void Run() noexcept;

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::exception_ptr fatal_;
  std::thread thread_;
};

}  // namespace platform
