#include "util/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/wait.hpp"

namespace vessarin {
namespace {

using namespace std::chrono_literals;

using testing::wait_until;

TEST(BlockingPool, RunsBlockingJobsConcurrently) {
  // Every job blocks until all of them have started: this only finishes
  // when the pool gives each its own thread.
  constexpr int kJobs = 24;
  BlockingPool pool(64);
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> saw_everyone{0};
  for (int i = 0; i < kJobs; ++i) {
    pool.post([&] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      if (cv.wait_for(lock, 10s, [&] { return started == kJobs; })) ++saw_everyone;
    });
  }
  ASSERT_TRUE(wait_until([&] { return saw_everyone.load() == kJobs; }));
  EXPECT_LE(pool.thread_count(), static_cast<std::size_t>(kJobs));
}

TEST(BlockingPool, NeverExceedsItsCap) {
  BlockingPool pool(3);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 30; ++i) {
    pool.post([&] {
      int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(1ms);
      --running;
      ++done;
    });
    EXPECT_LE(pool.thread_count(), 3u);
  }
  ASSERT_TRUE(wait_until([&] { return done.load() == 30; }));
  EXPECT_LE(peak.load(), 3);
}

TEST(BlockingPool, DestructorRunsEveryQueuedJob) {
  std::atomic<int> done{0};
  {
    BlockingPool pool(2);
    for (int i = 0; i < 200; ++i) {
      pool.post([&] {
        std::this_thread::sleep_for(100us);
        ++done;
      });
    }
    // Jobs may queue follow-up work while the pool drains.
    pool.post([&] { pool.post([&] { ++done; }); });
  }
  EXPECT_EQ(done.load(), 201);
}

TEST(BlockingPool, SubmitReturnsValuesAndExceptions) {
  BlockingPool pool(4);
  auto v = pool.submit([] { return 6 * 7; });
  auto e = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(v.get(), 42);
  EXPECT_THROW(e.get(), std::runtime_error);
}

TEST(BlockingPool, ThrowingPostedJobDoesNotKillTheWorker) {
  BlockingPool pool(1);
  pool.post([] { throw std::runtime_error("ignored"); });
  auto after = pool.submit([] { return 1; });
  EXPECT_EQ(after.get(), 1);
}

TEST(BlockingPool, IdleWorkersLeaveAndThePoolGrowsAgain) {
  BlockingPool pool(8, 30ms);
  for (int i = 0; i < 4; ++i) pool.post([] { std::this_thread::sleep_for(5ms); });
  ASSERT_TRUE(wait_until([&] { return pool.thread_count() == 0; }));
  EXPECT_EQ(pool.submit([] { return 5; }).get(), 5);
}

TEST(BlockingPool, IdleWorkersAreReusedRatherThanAddingThreads) {
  // A result arrives only once its worker counts as waiting again, so a
  // caller that waits for each result is served by one worker however
  // loaded the machine is.
  BlockingPool pool(64);
  for (int i = 0; i < 200; ++i) pool.submit([] {}).get();
  EXPECT_EQ(pool.thread_count(), 1u);
  // Values and exceptions still come through the completion step.
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
  EXPECT_THROW(pool.submit([]() -> int { throw std::runtime_error("boom"); }).get(), std::runtime_error);
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPool, GlobalIsOneInstance) {
  EXPECT_EQ(&BlockingPool::global(), &BlockingPool::global());
  EXPECT_EQ(BlockingPool::global().submit([] { return 3; }).get(), 3);
}

}  // namespace
}  // namespace vessarin
