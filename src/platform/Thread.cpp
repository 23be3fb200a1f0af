#include "platform/Thread.h"

namespace platform {

TThread::~TThread() { TerminateAndWait(); }

void TThread::Start() { thread_ = std::thread([this] { Run(); }); }

void TThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TThread::TerminateAndWait() {
  Terminate();
  WaitFor();
}

void TThread::Run() noexcept {
  // A thread told to stop before it first ran does not run at all.
  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      // A fault ends the thread; it is kept for the owner, not rethrown.
      fatal_ = std::current_exception();
    }
  }
  finished_.store(true, std::memory_order_release);
}

}  // namespace platform
