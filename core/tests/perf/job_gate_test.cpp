// The quiet-time gate: the deadline only grows, and at most two gated jobs
// work at once, each slot taken by compare-and-swap and given back.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "perf/job_gate.hpp"

namespace vessarin::perf {
namespace {

TEST(JobGate, TheDeadlineOnlyGrowsAndHoldsJobsBackUntilItPasses) {
  const std::uint64_t base = gate_not_before_ms().load() + 1000;
  raise_gate_not_before(base);
  raise_gate_not_before(base - 500);  // never lowered
  EXPECT_EQ(gate_not_before_ms().load(), base);
  EXPECT_FALSE(try_enter_gate(base - 1));
  ASSERT_TRUE(try_enter_gate(base));
  leave_gate();
  // Many threads raising at once keep the largest value.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([base, i] {
      for (int k = 0; k < 1000; ++k) raise_gate_not_before(base + static_cast<std::uint64_t>(i * 1000 + k));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(gate_not_before_ms().load(), base + 7999);
}

TEST(JobGate, AtMostTwoGatedJobsWorkAtOnce) {
  const std::uint64_t open = gate_not_before_ms().load();
  ASSERT_EQ(gate_running_jobs().load(), 0u);
  EXPECT_TRUE(try_enter_gate(open));
  EXPECT_TRUE(try_enter_gate(open));
  EXPECT_FALSE(try_enter_gate(open));
  leave_gate();
  EXPECT_TRUE(try_enter_gate(open));
  leave_gate();
  leave_gate();
  leave_gate();  // an extra return never wraps below zero
  EXPECT_EQ(gate_running_jobs().load(), 0u);
}

TEST(JobGate, TheClockCountsFromStartUpAndNeverGoesBack) {
  const std::uint64_t a = elapsed_ms_since_start();
  const std::uint64_t b = elapsed_ms_since_start();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace vessarin::perf
