// The search tab's query life cycle: a blank query clears, each submit starts
// one job, only the latest query's result applies, and jobs a newer query
// superseded stop at their first folder without walking further.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "search_tab/search_tab.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::search_tab {
namespace {

using ::vessarin::testing::TempDir;
using ::vessarin::testing::wait_until;
using ::vessarin::testing::write_text;

// Holds each job at its first folder until the test releases its query.
class SearchGates {
 public:
  void hold(const std::string& query) {
    std::unique_lock lock(mu_);
    arrived_.insert(query);
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_.contains(query); });
  }
  void release(const std::string& query) {
    std::lock_guard lock(mu_);
    released_.insert(query);
    cv_.notify_all();
  }
  bool arrived(const std::string& query) {
    std::lock_guard lock(mu_);
    return arrived_.contains(query);
  }
  void visit(const std::string& query) {
    std::lock_guard lock(mu_);
    ++visits_[query];
  }
  int visits(const std::string& query) {
    std::lock_guard lock(mu_);
    return visits_[query];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> arrived_;
  std::set<std::string> released_;
  std::map<std::string, int> visits_;
};

struct SearchTabRig {
  TempDir dir;
  SearchGates gates;  // outlives the pool, whose jobs it holds
  BlockingPool pool{8};
  ui::Context ctx;
  SearchTab tab{ctx, services()};

  SearchTabServices services() {
    SearchTabServices s;
    s.pool = &pool;
    return s;
  }
  SearchTabServices gated(BlockingPool& on) {
    SearchTabServices s;
    s.pool = &on;
    s.at_first_folder = [this](const std::string& q) { gates.hold(q); };
    s.visited = [this](const std::string& q) { gates.visit(q); };
    return s;
  }
  void type(const std::string& text) {
    tab.query() = text;
    tab.submit(dir.path());
  }
  bool settle() {
    return wait_until([&] {
      tab.apply_results();
      return !tab.searching();
    });
  }
};

TEST(SearchTab, ABlankQueryClearsAndStartsNothing) {
  SearchTabRig rig;
  write_text(rig.dir.path() / "a.txt", "needle");
  rig.type("  needle ");
  EXPECT_EQ(rig.tab.last_query(), "needle");
  EXPECT_TRUE(rig.tab.searching());
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.tab.results().size(), 1u);
  for (const std::string blank : {"", "   ", "\t \u3000"}) {
    rig.type(blank);
    EXPECT_EQ(rig.tab.last_query(), "");
    EXPECT_TRUE(rig.tab.results().empty());
    EXPECT_FALSE(rig.tab.searching());
  }
  EXPECT_EQ(rig.tab.jobs_started(), 1u);
}

TEST(SearchTab, OnlyTheLatestQueryApplies) {
  SearchTabRig rig;
  write_text(rig.dir.path() / "a.txt", "abc\nab\na\n");
  auto pool = std::make_unique<BlockingPool>(8);
  SearchTab tab(rig.ctx, rig.gated(*pool));
  for (const std::string q : {"a", "ab", "abc"}) {
    tab.query() = q;
    tab.submit(rig.dir.path());
    ASSERT_TRUE(wait_until([&] { return rig.gates.arrived(q); }));
  }
  EXPECT_EQ(tab.jobs_started(), 3u);
  // Released newest first: only "abc" walks and applies.
  rig.gates.release("abc");
  ASSERT_TRUE(wait_until([&] {
    tab.apply_results();
    return !tab.searching();
  }));
  ASSERT_EQ(tab.results().size(), 1u);
  EXPECT_EQ(tab.results()[0].text, "abc");
  rig.gates.release("ab");
  rig.gates.release("a");
  // The pool's destructor waits for the two older jobs; their walks ended
  // at the hook, before any file.
  pool.reset();
  tab.apply_results();
  EXPECT_EQ(rig.gates.visits("abc"), 1);
  EXPECT_EQ(rig.gates.visits("ab"), 0);
  EXPECT_EQ(rig.gates.visits("a"), 0);
  ASSERT_EQ(tab.results().size(), 1u);
  EXPECT_EQ(tab.last_query(), "abc");
}

TEST(SearchTab, AnOlderJobForTheLatestTextStillCounts) {
  SearchTabRig rig;
  write_text(rig.dir.path() / "a.txt", "ab\nabc\n");
  auto pool = std::make_unique<BlockingPool>(8);
  SearchTab tab(rig.ctx, rig.gated(*pool));
  for (const std::string q : {"ab", "abc"}) {
    tab.query() = q;
    tab.submit(rig.dir.path());
    ASSERT_TRUE(wait_until([&] { return rig.gates.arrived(q); }));
  }
  // Back to "ab": the first job's text is the latest again.
  tab.query() = "ab";
  tab.submit(rig.dir.path());
  rig.gates.release("ab");
  ASSERT_TRUE(wait_until([&] {
    tab.apply_results();
    return !tab.searching();
  }));
  EXPECT_EQ(tab.results().size(), 2u);
  rig.gates.release("abc");
  pool.reset();
}

TEST(SearchTab, ClearSearchEmptiesEverything) {
  SearchTabRig rig;
  write_text(rig.dir.path() / "hit.txt", "hit");
  rig.type("hit");
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(rig.tab.results().size(), 2u);
  rig.tab.clear();
  EXPECT_EQ(rig.tab.query(), "");
  EXPECT_EQ(rig.tab.last_query(), "");
  EXPECT_TRUE(rig.tab.results().empty());
  EXPECT_FALSE(rig.tab.capped());
  EXPECT_FALSE(rig.tab.searching());
}

}  // namespace
}  // namespace vessarin::app::search_tab
