// The quiet-time gate: the deadline only grows, and at most two gated jobs
// work at once, each slot taken by compare-and-swap and given back.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "perf/job_gate.hpp"

namespace vessarin::perf {
namespace {

TEST(JobGate, TheDeadlineOnlyGrowsAndHoldsJobsBackUntilItPasses) {
  JobGate gate;
  const std::uint64_t base = 1000;
  gate.raise_not_before(base);
  gate.raise_not_before(base - 500);  // never lowered
  EXPECT_EQ(gate.not_before_ms(), base);
  EXPECT_FALSE(gate.try_enter(base - 1));
  ASSERT_TRUE(gate.try_enter(base));
  gate.leave();
  // Many threads raising at once keep the largest value.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&gate, base, i] {
      for (int k = 0; k < 1000; ++k) gate.raise_not_before(base + static_cast<std::uint64_t>(i * 1000 + k));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(gate.not_before_ms(), base + 7999);
}

TEST(JobGate, AtMostTwoGatedJobsWorkAtOnce) {
  JobGate gate;
  const std::uint64_t open = 0;
  ASSERT_EQ(gate.running_jobs(), 0u);
  EXPECT_TRUE(gate.try_enter(open));
  EXPECT_TRUE(gate.try_enter(open));
  EXPECT_FALSE(gate.try_enter(open));
  gate.leave();
  EXPECT_TRUE(gate.try_enter(open));
  gate.leave();
  gate.leave();
  gate.leave();  // an extra return never wraps below zero
  EXPECT_EQ(gate.running_jobs(), 0u);
}

TEST(JobGate, TheClockCountsFromStartUpAndNeverGoesBack) {
  const std::uint64_t a = elapsed_ms_since_start();
  const std::uint64_t b = elapsed_ms_since_start();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace vessarin::perf
