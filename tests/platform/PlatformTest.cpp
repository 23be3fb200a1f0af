// The thread class, the auto-reset event, memory regions and the queue
// between a writer and the audio callback.
#include <gtest/gtest.h>
#include <string>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "platform/AutoResetEvent.h"
#include "platform/HeaderQueue.h"
#include "platform/MemoryRegion.h"
#include "platform/Thread.h"

namespace {

using namespace std::chrono_literals;

// A TThread whose Execute either runs until told to stop or throws, and which reports how far it
// got through atomics the test thread can read meanwhile.
class CountingThread final : public platform::TThread {
 public:
  enum class Body { RunUntilTerminated, Throw };
  // `ended`, when given, is set as Execute returns; it outlives the thread.
  CountingThread(Body body, bool terminateFirst, std::atomic<bool>* ended = nullptr)
      : body_(body), ended_(ended) {
    // Terminate comes before Start, so the stop request is certain to be there before the new
    // thread first looks. Start comes last, when every member Execute uses has been initialised.
    if (terminateFirst) Terminate();
    Start();
  }
  // Must wait here and not leave it to the base class: by the time a base destructor runs, the
  // members Execute uses are gone.
  ~CountingThread() override { TerminateAndWait(); }
  std::atomic<int> executed{0};

 protected:
  // Counts before anything else, so a nonzero count tells the test that the thread is inside
  // Execute.
  void Execute() override {
    executed.fetch_add(1);
    if (body_ == Body::Throw) throw std::runtime_error("fault in the run");
    while (!Terminated()) std::this_thread::sleep_for(1ms);
    // Slow to end, so a destructor that did not wait would be caught.
    std::this_thread::sleep_for(20ms);
    // The last step, so true means that Execute ran to its end, the slow part included.
    if (ended_ != nullptr) ended_->store(true);
  }

 private:
  const Body body_;
  std::atomic<bool>* const ended_;
};

TEST(ThreadTest, StopRequestedBeforeTheFirstRunSkipsExecute) {
  CountingThread thread(CountingThread::Body::RunUntilTerminated, true);
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.executed.load(), 0);
}

TEST(ThreadTest, DestroyingARunningThreadStopsAndWaitsForIt) {
  std::atomic<bool> ended{false};
  // The loop below waits for Execute to begin. A stop requested earlier could skip Execute
  // altogether, and `ended` would never be set.
  auto thread = std::make_unique<CountingThread>(CountingThread::Body::RunUntilTerminated, false, &ended);
  while (thread->executed.load() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(thread->Finished());
  thread.reset();  // returns only after Execute has seen the flag and ended
  EXPECT_TRUE(ended.load()) << "the thread was destroyed before Execute had ended";
}

TEST(ThreadTest, AFaultInExecuteEndsTheThreadAndIsKept) {
  CountingThread thread(CountingThread::Body::Throw, false);
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  // ASSERT rather than EXPECT, because rethrowing a null exception_ptr is undefined.
  ASSERT_NE(thread.FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(AutoResetEventTest, EachSetReleasesOneWait) {
  platform::AutoResetEvent event;
  event.Set();
  event.Set();  // still one signal: the event is not a counter
  // Takes the one signal that the two Sets left, so the waiter below finds none.
  event.Wait();
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    event.Wait();
    released = true;
  });
  // Time for a wrongly kept second signal to show. On a slow machine the waiter may not have
  // started yet, which cannot fail the test.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(released.load()) << "the first wait should have cleared the event";
  // Without this Set the waiter would never end and join would hang.
  event.Set();
  waiter.join();
  EXPECT_TRUE(released.load());
}

TEST(AutoResetEventTest, TimedWaitEndsAtItsTimeOrWhenSet) {
  platform::AutoResetEvent event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.WaitFor(30ms)) << "nobody set it";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms) << "returned before its time";
  event.Set();
  EXPECT_TRUE(event.WaitFor(0ms)) << "a signal already there is taken at once";
  EXPECT_FALSE(event.WaitFor(0ms)) << "and cleared";
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    event.Set();
  });
  // Should end after about 20 ms. The long limit leaves room for a busy machine, and a lost Set
  // gives false instead of a hang.
  EXPECT_TRUE(event.WaitFor(60s)) << "a Set from another thread ends the wait";
  setter.join();
}

// `shared` is a plain integer on purpose: only the strict turn-taking of the two events keeps its
// accesses apart.
TEST(AutoResetEventTest, HandsOverDataBetweenThreads) {
  platform::AutoResetEvent ready, done;
  std::int64_t shared = 0;  // ordered by the events alone
  std::thread peer([&] {
    for (int i = 0; i < 1000; ++i) {
      ready.Wait();
      shared += 1;
      done.Set();
    }
  });
  // Waiting for `done` in each round keeps two Sets of `ready` from merging into one signal, which
  // would leave the peer short of its 1000 rounds.
  for (int i = 0; i < 1000; ++i) {
    ready.Set();
    done.Wait();
  }
  peer.join();
  EXPECT_EQ(shared, 1000);
}

TEST(MemoryRegionTest, IsPageAlignedZeroedAndWholePages) {
  const std::size_t page = platform::PageSize();
  // 131072 is exactly 32 pages of 4096 and stays as it is; one byte more takes a 33rd page,
  // 135168.
  EXPECT_EQ(platform::RoundUpToPages(131072, 4096), 131072u);
  EXPECT_EQ(platform::RoundUpToPages(131073, 4096), 135168u);
  EXPECT_EQ(platform::RoundUpToPages(1, 65536), 65536u);
  const platform::MemoryRegion region(platform::RoundUpToPages(131072, page));
  ASSERT_TRUE(region);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region.data()) % page, 0u);
  EXPECT_EQ(region.size() % page, 0u);
  for (std::size_t i = 0; i < region.size(); ++i) ASSERT_EQ(region.data()[i], std::byte{0}) << i;
}

TEST(HeaderQueueTest, KeepsOrderAndRefusesWhenFull) {
  platform::HeaderQueue queue;
  // One header more than the queue holds, for the Push that must be refused.
  platform::WaveHeader headers[platform::HeaderQueue::kCapacity + 1];
  // Repeated to show that emptying the queue gives back its full capacity, and that a refused Push
  // leaves nothing behind.
  for (std::size_t round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < platform::HeaderQueue::kCapacity; ++i)
      ASSERT_TRUE(queue.Push(&headers[i]));
    EXPECT_FALSE(queue.Push(&headers[platform::HeaderQueue::kCapacity]));
    for (std::size_t i = 0; i < platform::HeaderQueue::kCapacity; ++i)
      ASSERT_EQ(queue.Pop(), &headers[i]);
    EXPECT_EQ(queue.Pop(), nullptr);
  }
}

}  // namespace
