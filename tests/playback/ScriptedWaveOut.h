#pragma once

// A wave-out driver for tests that plays nothing: it records every call,
// keeps a copy of each buffer written, and finishes buffers (or fails) only
// when the test says so.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SoundDriver.h"

namespace testsupport {

class ScriptedWaveOut final : public platform::SoundDriver {
 public:
  struct Written {
    int buffer;  // 0 or 1: which of the first two prepared headers
    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> bytes;  // the buffer as written, in any format
  };

  platform::WaveResult openResult = platform::WaveResult::Ok;

  platform::WaveResult Probe(const std::string&, const platform::WaveFormat&) override {
    return openResult;
  }

  platform::WaveResult OpenPlayback(std::unique_ptr<platform::WaveOutDevice>& device, const std::string& output,
                                    const platform::WaveFormat& format, platform::AutoResetEvent& event) override {
    std::lock_guard lock(mutex_);
    Record("Open " + (output.empty() ? std::string("default") : output));
    format_ = format;
    if (openResult != platform::WaveResult::Ok) return openResult;
    event_ = &event;
    device = std::make_unique<Device>(*this);
    event.Set();
    return platform::WaveResult::Ok;
  }

  // The device has played the oldest queued buffer.
  void FinishOldest() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return;
    platform::WaveHeader* header = queue_.front();
    queue_.pop_front();
    header->flags.fetch_and(~std::uint32_t{platform::kWaveHeaderInQueue});
    header->flags.fetch_or(platform::kWaveHeaderDone);
    event_->Set();
  }

  // The device has played every queued buffer, and signals that once.
  void FinishAll() {
    std::lock_guard lock(mutex_);
    for (platform::WaveHeader* header : queue_) {
      header->flags.fetch_and(~std::uint32_t{platform::kWaveHeaderInQueue});
      header->flags.fetch_or(platform::kWaveHeaderDone);
    }
    queue_.clear();
    if (event_ != nullptr) event_->Set();
  }

  // The device goes away: like a real one it returns its queued buffers
  // done and wakes the writer; writes fail from then on.
  void Fail(const char* reason = "the script failed it") {
    {
      std::lock_guard lock(mutex_);
      failed_ = true;
      reason_ = reason;
    }
    FinishAll();
  }

  // The device has played out what it held after the last buffer (see
  // StartDrain); until then Drained is false.
  // The rate the device says its stack plays at (0: it cannot tell).
  void SetPlayedRate(std::uint32_t rate) { playedRate_.store(rate); }
  // The narrower format the device says its stack plays (nullptr: none),
  // and whether it says another stream plays into its output.
  void SetNarrowedTo(const char* format) { narrowedTo_.store(format); }
  void SetShared(bool shared) { shared_.store(shared); }
  void FinishDrain() {
    std::lock_guard lock(mutex_);
    drained_ = true;
    if (event_ != nullptr) event_->Set();
  }

  // The device saw a dropout of its own; the worker hears of it through
  // NextDropout.
  void ReportDropout(const platform::DeviceDropout& dropout) {
    std::lock_guard lock(mutex_);
    dropouts_.push_back(dropout);
  }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<Written> Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  platform::WaveFormat Format() const {
    std::lock_guard lock(mutex_);
    return format_;
  }
  std::vector<const platform::WaveHeader*> Headers() const {
    std::lock_guard lock(mutex_);
    return headers_;
  }
  std::size_t Queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  bool WaitForWrites(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= count; });
  }
  bool WaitForCall(const std::string& call, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const std::string& c : calls_)
        if (c == call) return true;
      return false;
    });
  }

 private:
  class Device final : public platform::WaveOutDevice {
   public:
    explicit Device(ScriptedWaveOut& owner) : owner_(owner) {}
    platform::WaveResult PrepareHeader(platform::WaveHeader& h) override {
      std::lock_guard lock(owner_.mutex_);
      owner_.headers_.push_back(&h);
      owner_.Record("Prepare " + std::to_string(owner_.IndexOf(h)));
      h.flags.fetch_or(platform::kWaveHeaderPrepared);
      return platform::WaveResult::Ok;
    }
    platform::WaveResult Write(platform::WaveHeader& h) override {
      std::lock_guard lock(owner_.mutex_);
      const int index = owner_.IndexOf(h);
      owner_.Record("Write " + std::to_string(index));
      if (owner_.failed_) return platform::WaveResult::DeviceFailed;
      const auto* samples = reinterpret_cast<const std::int16_t*>(h.data);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(h.data);
      owner_.writes_.push_back({index, {samples, samples + h.bufferLength / 2}, {bytes, bytes + h.bufferLength}});
      h.flags.fetch_and(~std::uint32_t{platform::kWaveHeaderDone});
      h.flags.fetch_or(platform::kWaveHeaderInQueue);
      owner_.queue_.push_back(&h);
      owner_.changed_.notify_all();
      return platform::WaveResult::Ok;
    }
    platform::WaveResult Reset() override {
      std::lock_guard lock(owner_.mutex_);
      owner_.Record("Reset");
      for (platform::WaveHeader* h : owner_.queue_) {
        h->flags.fetch_and(~std::uint32_t{platform::kWaveHeaderInQueue});
        h->flags.fetch_or(platform::kWaveHeaderDone);
      }
      owner_.queue_.clear();
      return platform::WaveResult::Ok;
    }
    platform::WaveResult UnprepareHeader(platform::WaveHeader& h) override {
      std::lock_guard lock(owner_.mutex_);
      owner_.Record("Unprepare " + std::to_string(owner_.IndexOf(h)));
      if (h.Has(platform::kWaveHeaderInQueue)) return platform::WaveResult::StillPlaying;
      h.flags.fetch_and(~std::uint32_t{platform::kWaveHeaderPrepared});
      return platform::WaveResult::Ok;
    }
    void StartDrain() override {
      std::lock_guard lock(owner_.mutex_);
      owner_.Record("StartDrain");
    }
    bool Drained() override {
      std::lock_guard lock(owner_.mutex_);
      return owner_.drained_;
    }
    bool Failed() const override {
      std::lock_guard lock(owner_.mutex_);
      return owner_.failed_;
    }
    const char* FailureReason() const override {
      std::lock_guard lock(owner_.mutex_);
      return owner_.reason_;
    }
    const char* StackName() const override { return "scripted device"; }
    std::uint32_t PlayedRate() const override { return owner_.playedRate_.load(); }
    const char* NarrowedTo() const override { return owner_.narrowedTo_.load(); }
    bool Shared() const override { return owner_.shared_.load(); }
    bool NextDropout(platform::DeviceDropout& dropout) override {
      std::lock_guard lock(owner_.mutex_);
      if (owner_.dropouts_.empty()) return false;
      dropout = owner_.dropouts_.front();
      owner_.dropouts_.pop_front();
      return true;
    }
    platform::WaveResult Close() override {
      std::lock_guard lock(owner_.mutex_);
      owner_.Record("Close");
      owner_.event_ = nullptr;
      return platform::WaveResult::Ok;
    }

   private:
    ScriptedWaveOut& owner_;
  };

  void Record(std::string call) {
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  int IndexOf(const platform::WaveHeader& h) const {
    for (std::size_t i = 0; i < headers_.size(); ++i)
      if (headers_[i] == &h) return static_cast<int>(i);
    return -1;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<Written> writes_;
  std::vector<const platform::WaveHeader*> headers_;
  std::deque<platform::WaveHeader*> queue_;
  std::deque<platform::DeviceDropout> dropouts_;
  platform::WaveFormat format_;
  platform::AutoResetEvent* event_ = nullptr;
  bool failed_ = false;
  const char* reason_ = "";
  bool drained_ = false;
  std::atomic<std::uint32_t> playedRate_{0};
  std::atomic<const char*> narrowedTo_{nullptr};
  std::atomic<bool> shared_{false};
};

// Plays a scripted device by itself: finishes the oldest queued buffer at a
// steady pace, as a real device would, until destroyed.
class AutoPlay {
 public:
  explicit AutoPlay(ScriptedWaveOut& device, std::chrono::milliseconds period = std::chrono::milliseconds(5))
      : player_([&device, period](std::stop_token stop) {
          while (!stop.stop_requested()) {
            device.FinishOldest();
            std::this_thread::sleep_for(period);
          }
        }) {}

 private:
  std::jthread player_;
};

}  // namespace testsupport
