#pragma once

#include <memory>
#include <mutex>

namespace platform::audio {

// A server stack's one connection (a PulseLoop, a PipeWireLoop: anything
// with Alive()), shared by every call while it is in use, and the probe's
// kept for the playback that follows it, so that the stream "Пуск" opens
// goes out on the connection its probe made. With no stream open and no
// probe waiting for its playback there is none (no loop thread left
// running); one the server has dropped is replaced at the next call,
// never used again.
template <class Loop>
class StackConnection {
 public:
  // The connection in use while it is alive, else a new one from
  // `connect()` (which is null when there is no server to connect to).
  template <class Connect>
  std::shared_ptr<Loop> Get(Connect connect) {
    std::shared_ptr<Loop> dropped;  // a dead one, ended outside the lock
    std::lock_guard lock(mutex_);
    if (probed_ != nullptr && probed_->Alive()) return probed_;
    dropped = std::move(probed_);
    if (std::shared_ptr<Loop> inUse = inUse_.lock(); inUse != nullptr && inUse->Alive()) return inUse;
    std::shared_ptr<Loop> fresh = connect();
    if (fresh != nullptr) inUse_ = fresh;
    return fresh;
  }

  // A successful probe's connection, held for the playback to come.
  void Keep(const std::shared_ptr<Loop>& loop) {
    std::lock_guard lock(mutex_);
    probed_ = loop;
  }

  // The playback has opened (on the probe's connection, or not at all).
  void ReleaseProbed() {
    std::shared_ptr<Loop> released;  // ended, when last, outside the lock
    std::lock_guard lock(mutex_);
    released = std::move(probed_);
  }

 private:
  std::mutex mutex_;
  // Guarded by mutex_: the connection the open streams use, and the last
  // successful probe's, held until the playback that follows it opens.
  std::weak_ptr<Loop> inUse_;
  std::shared_ptr<Loop> probed_;
};

}  // namespace platform::audio
