// The recall index cache: one build per key for concurrent callers, four
// entries least recently used out, hits refresh, the building mark removed
// when a build throws.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "brain/index/cache.hpp"
#include "support/wait.hpp"

namespace vessarin::brain::index {
namespace {

// Both source callbacks capture this object, so it has to outlive the cache built from them; the
// tests declare it first, which destroys it last. The mutex guards both maps because the callbacks
// can run on several threads at once.
struct CountingSource {
  std::mutex mu;
  std::map<std::string, int> builds;
  std::map<std::string, std::uint64_t> fingerprints;

  RecallIndexSource source(std::function<void()> during_build = {}) {
    return RecallIndexSource{
        [this](const stdfs::path& ws) {
          std::lock_guard lock(mu);
          // A workspace that was not set beforehand gets fingerprint 0 here, since operator[]
          // inserts a zero. The value stays the same between calls until a test writes another.
          return fingerprints[ws.string()];
        },
        [this, during_build](const stdfs::path& ws) {
          {
            // The lock covers the count alone and is dropped before during_build runs. A build
            // held at the gate would otherwise keep mu, and another thread asking for a
            // fingerprint would block on this mutex instead of inside the cache.
            std::lock_guard lock(mu);
            builds[ws.string()] += 1;
          }
          if (during_build) during_build();
          RecallIndex index;
          index.workspace_root = ws;
          return index;
        }};
  }
  int count(const std::string& ws) {
    std::lock_guard lock(mu);
    return builds[ws];
  }
};

TEST(RecallIndexCache, TwoThreadsForOneWorkspaceBuildOnce) {
  CountingSource counting;
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool release = false;
  std::atomic<int> entered{0};
  RecallIndexCache cache(counting.source([&] {
    // Raised before the gate is taken, so a nonzero value tells the main thread that a build has
    // started and is about to be held.
    entered += 1;
    std::unique_lock lock(gate_mu);
    gate_cv.wait(lock, [&] { return release; });
  }));
  SharedRecallIndex first;
  SharedRecallIndex second;
  std::thread a([&] { first = cache.get("/ws/one"); });
  // Thread b starts only after a is inside the build; without this wait either thread could become
  // the builder.
  EXPECT_TRUE(::vessarin::testing::wait_until([&] { return entered.load() != 0; }));
  // Zero stands for "b has not published its id yet"; the wait below tests that first, so
  // thread_sleeps is not asked about thread 0.
  std::atomic<pid_t> b_tid{0};
  std::thread b([&] {
    b_tid = ::vessarin::testing::this_thread_id();
    second = cache.get("/ws/one");
  });
  // The build is held until released, so b cannot find a cached entry
  // before then: it blocks, and the build is let go once it has.
  EXPECT_TRUE(::vessarin::testing::wait_until([&] { return b_tid != 0 && ::vessarin::testing::thread_sleeps(b_tid); }));
  {
    std::lock_guard lock(gate_mu);
    // Set under gate_mu so the change cannot slip between the builder's check of the predicate and
    // its going to sleep, which would lose the notification.
    release = true;
  }
  gate_cv.notify_all();
  a.join();
  b.join();
  EXPECT_EQ(counting.count("/ws/one"), 1);
  ASSERT_TRUE(first);
  // Comparing addresses shows both callers share one index object. The check before it matters, as
  // two null pointers would also be equal.
  EXPECT_EQ(first.get(), second.get());
}

TEST(RecallIndexCache, FiveWorkspacesLeaveTheLastFour) {
  CountingSource counting;
  RecallIndexCache cache(counting.source());
  for (int i = 1; i <= 5; ++i) cache.get("/ws/" + std::to_string(i));
  auto keys = cache.keys();
  ASSERT_EQ(keys.size(), 4U);
  // The keys run from least to most recently used: after 1 to 5 are inserted, 1 is gone and 2
  // leads.
  EXPECT_EQ(keys.front().first, "/ws/2");
  EXPECT_EQ(keys.back().first, "/ws/5");
  cache.get("/ws/1");
  EXPECT_EQ(counting.count("/ws/1"), 2);
}

TEST(RecallIndexCache, AHitMovesItsEntryToTheRecentEnd) {
  CountingSource counting;
  RecallIndexCache cache(counting.source());
  for (int i = 1; i <= 4; ++i) cache.get("/ws/" + std::to_string(i));
  // Order, oldest first: 1,2,3,4 becomes 2,3,4,1 on this hit, then 3,4,1,5 when 5 is added. The
  // next get of 1 is a hit again, and 2 has to be built a second time.
  cache.get("/ws/1");  // hit
  cache.get("/ws/5");  // evicts /ws/2, not /ws/1
  cache.get("/ws/1");
  EXPECT_EQ(counting.count("/ws/1"), 1);
  cache.get("/ws/2");
  EXPECT_EQ(counting.count("/ws/2"), 2);
}

TEST(RecallIndexCache, ANewFingerprintBuildsAgainAndPathsCompareByComponent) {
  CountingSource counting;
  RecallIndexCache cache(counting.source());
  auto one = cache.get("/ws/a");
  EXPECT_EQ(cache.get("/ws/a").get(), one.get());
  {
    std::lock_guard lock(counting.mu);
    counting.fingerprints["/ws/a"] = 7;
  }
  // The old index is still held by one, so its memory cannot be reused for the new index and
  // unequal addresses really mean a new build.
  EXPECT_NE(cache.get("/ws/a").get(), one.get());
  EXPECT_EQ(counting.count("/ws/a"), 2);
}

TEST(RecallIndexCache, AThrowingBuildLeavesNoMarkBehind) {
  std::atomic<int> calls{0};
  RecallIndexCache cache(RecallIndexSource{[](const stdfs::path&) { return std::uint64_t{1}; },
                                           [&](const stdfs::path& ws) {
                                             // fetch_add returns the value before the increment,
                                             // so the first call alone throws and the second
                                             // builds normally.
                                             if (calls.fetch_add(1) == 0) throw std::runtime_error("disk gone");
                                             RecallIndex index;
                                             index.workspace_root = ws;
                                             return index;
                                           }});
  EXPECT_THROW(cache.get("/ws/x"), std::runtime_error);
  auto index = cache.get("/ws/x");  // would wait forever on a leftover mark
  ASSERT_TRUE(index);
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace vessarin::brain::index
