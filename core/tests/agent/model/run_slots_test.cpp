// A run's typed slots: one value per type, made once however many threads
// ask, replaced or cleared by its owner, and kept by a holder after that.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/model/run.hpp"

namespace vessarin::agent {
namespace {

struct Counter {
  int value = 0;
};
struct Label {
  std::string text;
};

TEST(RunSlots, EachTypeHasItsOwnValueMadeOnFirstUse) {
  agent::Run run;
  // find does not create a value, so it returns null until obtain has been called for that type.
  EXPECT_EQ(run.slots.find<Counter>(), nullptr);
  run.slots.obtain<Counter>()->value = 3;
  run.slots.obtain<Label>()->text = "kept";
  EXPECT_EQ(run.slots.obtain<Counter>()->value, 3);
  ASSERT_NE(run.slots.find<Label>(), nullptr);
  EXPECT_EQ(run.slots.find<Label>()->text, "kept");
}

TEST(RunSlots, PutReplacesAndNullClearsWhileAHolderKeepsItsValue) {
  agent::Run run;
  // Holding the shared pointer keeps the first label alive after put replaces it in the run.
  const std::shared_ptr<Label> first = run.slots.obtain<Label>();
  first->text = "first";
  run.slots.put(std::make_shared<Label>(Label{"second"}));
  EXPECT_EQ(run.slots.find<Label>()->text, "second");
  EXPECT_EQ(first->text, "first");
  // The null pointer still has a type, and that type tells put which slot to clear.
  run.slots.put(std::shared_ptr<Label>());
  EXPECT_EQ(run.slots.find<Label>(), nullptr);
}

TEST(RunSlots, ThreadsAskingAtOnceShareOneValue) {
  agent::Run run;
  // One element per thread, sized in advance, so the threads write to separate objects and the
  // vector never moves.
  std::vector<std::shared_ptr<Counter>> seen(8);
  {
    // The inner block matters: destroying the jthreads joins them, so the results are complete
    // before they are compared below.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&run, &seen, i] { seen[i] = run.slots.obtain<Counter>(); });
    }
  }
  for (const auto& value : seen) EXPECT_EQ(value, seen.front());
}

TEST(RunCounters, AFreshRunHasDoneNothing) {
  // Being const, the run is checked exactly as constructed.
  const agent::Run run;
  EXPECT_EQ(run.tools_so_far, 0u);
  EXPECT_FALSE(run.edits_made);
  EXPECT_TRUE(run.edited_files.empty());
  EXPECT_FALSE(run.auto_continue_off);
  EXPECT_FALSE(run.report_mode);
  EXPECT_FALSE(run.closeout_asked);
}

}  // namespace
}  // namespace vessarin::agent
