// The tidy pass on real brain folders: when it is due, what it archives and
// re-kinds, the marker it writes, dead edges, and the health counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/edge_store.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/consolidate/tidy.hpp"
#include "memory/store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {
namespace tidy_integration_test {

namespace stdfs = std::filesystem;
using memory::MemoryKind;
using memory::MemoryRecord;
using memory::MemoryStatus;

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

// Takes a day count back from kNow, not from a test's clock, so its results stay put after the
// clock is advanced.
std::string days_ago(double days) { return timefmt::rfc3339_ms(kNow - static_cast<std::int64_t>(days * kDayMs)); }

// The age sets both timestamps, and the tests vary updated_at on its own where only the time of
// the last change matters.
MemoryRecord mem(std::string id, double updated_days_ago, std::vector<std::string> tags = {}) {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = "lesson " + r.id;
  r.summary = r.text;
  r.tags = std::move(tags);
  r.created_at = days_ago(updated_days_ago);
  r.updated_at = r.created_at;
  return r;
}

// The helpers use ASSERT, which leaves only the helper when it fails. The calling test is marked
// as failed but runs on, so later failures may be mere consequences of the first. As before, the
// sink captures this, so the struct must not be moved.
struct Brain {
  testing::TempDir dir{"vessarin-tidy"};
  ManualClock clock{kNow};
  std::vector<std::string> notices;
  NoticeSink sink{[this](const std::string& text) { notices.push_back(text); }};
  const stdfs::path& root() const { return dir.path(); }
  void store(const std::vector<MemoryRecord>& records) { ASSERT_TRUE(memory::save_memory_store(root(), records, clock)); }
  std::vector<MemoryRecord> load() { return memory::load_memory_store(root()).value(); }
  void edges(const std::vector<Edge>& list) {
    // The lock lasts until the helper returns, so it is no longer held when a test starts a pass.
    auto lock = BrainWriteLock::acquire(root(), clock);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(save_edges(root(), list, clock, sink));
  }
  // Writes the text as given, which lets a test plant a marker of the wrong shape.
  void marker(const std::string& text) { testing::write_text(maintenance_state_path(root()), text); }
};

TEST(TidyDue, MarkerCases) {
  struct Case {
    std::string what;
    std::size_t counted;
    std::optional<std::string> marker;
    bool due;
  };
  const std::string six = days_ago(6);
  const std::string eight = days_ago(8);
  const auto m = [](const std::string& at, int active) {
    return "{\"lastTidiedAt\": \"" + at + "\", \"activeAtLastTidy\": " + std::to_string(active) + "}";
  };
  // At six days only growth makes a pass due: with 10 active at the last tidy, 34 memories are too
  // few and 35, which is 25 more, are enough. At eight days age alone decides. A marker with
  // missing, doubled or wrongly typed fields counts as due, but a time that is text and cannot be
  // parsed does not.
  const std::vector<Case> cases = {
      {"no marker, one memory", 1, std::nullopt, true},
      {"no memory at all", 0, m(eight, 0), false},
      {"six days, 34 memories", 34, m(six, 10), false},
      {"six days, 35 memories", 35, m(six, 10), true},
      {"eight days", 34, m(eight, 10), true},
      {"no activeAtLastTidy", 1, "{\"lastTidiedAt\": \"" + six + "\"}", true},
      {"lastTidiedAt twice", 1, "{\"lastTidiedAt\": \"" + six + "\", \"lastTidiedAt\": \"" + six +
                                    "\", \"activeAtLastTidy\": 1}",
       true},
      {"no lastTidiedAt", 1, "{\"activeAtLastTidy\": 1}", true},
      {"not a time", 1, m("yesterday", 10), false},
      {"an array", 1, "[1, 2]", true},
      {"a string count", 1, "{\"lastTidiedAt\": \"" + six + "\", \"activeAtLastTidy\": \"3\"}", true},
      {"a negative count", 1, "{\"lastTidiedAt\": \"" + six + "\", \"activeAtLastTidy\": -1}", true},
      {"saturating sum", 5, "{\"lastTidiedAt\": \"" + six + "\", \"activeAtLastTidy\": 18446744073709551615}",
       false},
  };
  for (const Case& c : cases) {
    Brain b;
    std::vector<MemoryRecord> records;
    for (std::size_t i = 0; i < c.counted; ++i) records.push_back(mem("mem_" + std::to_string(i), 1));
    // This extra record is in the store in each case, so "no memory at all" really means a store
    // that holds just one plain event.
    records.push_back(mem("mem_event", 1));
    records.back().kind = MemoryKind::Event;  // a plain event is not counted
    b.store(records);
    if (c.marker) b.marker(*c.marker);
    EXPECT_EQ(tidy_due(b.root(), b.clock), c.due) << c.what;
  }
}

// Age adds up to its share of 0.25 by days over 90, so 30 days add about 0.083. No recall and no
// salience add 0.2 each, no edge adds 0.15 and no tag adds 0.1. The bare record gets 0.783, and
// the linked and tagged one 0.533.
TEST(Staleness, TheTermsAddUp) {
  const std::set<std::string, std::less<>> linked = {"mem_linked"};
  MemoryRecord bare = mem("mem_bare", 30);
  EXPECT_NEAR(memory_staleness(bare, linked, kNow), 0.25 * 30 / 90 + 0.2 + 0.2 + 0.15 + 0.05 + 0.1, 1e-5);
  MemoryRecord linked_tagged = mem("mem_linked", 30, {"ci"});
  EXPECT_NEAR(memory_staleness(linked_tagged, linked, kNow), 0.25 * 30 / 90 + 0.2 + 0.2 + 0.05, 1e-5);
  MemoryRecord fresh = mem("mem_linked", 0, {"ci"});
  fresh.recall_count = 1;
  fresh.salience = 1;
  // With age, recall, salience, link and tag taken care of, 0.05 is left, a term that is present
  // in the four sums of this test.
  EXPECT_NEAR(memory_staleness(fresh, linked, kNow), 0.05, 1e-6);
  MemoryRecord bad = mem("mem_bad", 0);
  bad.updated_at = "not a time";
  // A time that cannot be parsed adds nothing for age, which leaves the other terms: 0.2 + 0.2 +
  // 0.15 + 0.05 + 0.1 = 0.7.
  EXPECT_NEAR(memory_staleness(bad, linked, kNow), 0.7, 1e-5);
}

TEST(TidyPass, ArchivesStaleMemoriesOnly) {
  Brain b;
  // The lines below address these records by position, so inserting or reordering one shifts the
  // fields onto the wrong memory.
  std::vector<MemoryRecord> records = {
      mem("mem_29", 29),                       // too young
      mem("mem_30", 30),                       // 0.78: archived
      mem("mem_30_linked", 30, {"ci"}),        // 0.53: kept
      mem("mem_recalled", 100),                // recalled once
      mem("mem_credited", 100),                // one outcome credit
      mem("mem_pinned", 100),                  // salience 1
      mem("mem_episode", 14, {"timeline"}),    // a fact, stale outright at 14 days
      mem("mem_episode_13", 13, {"history"}),  // re-kinded only
      mem("mem_owned", 100),                   // owned by a mission
      mem("mem_bad_time", 100),                // unparsable time
  };
  records[3].recall_count = 1;
  records[4].outcome_count = 1;
  records[5].salience = 1;
  records[6].kind = MemoryKind::Fact;
  records[7].kind = MemoryKind::Fact;
  records[8].mission_ownership = memory::MissionMemoryOwnership{.mission_id = "qst_1"};
  // Untouched otherwise, this record would score 0.7 even without an age, more than the 0.63 that
  // is archived a day later. It is kept because its age is unknown.
  records[9].updated_at = "last week";
  b.store(records);
  // The first edge is fresh and links two stored memories, which lowers the score of both by 0.15.
  // The second is old and weak and has ends that are not in the store, so it can evaporate without
  // changing a score.
  b.edges({Edge{"mem_30_linked", "mem_29", EdgeRelation::RelatedTo, 3.0F, timefmt::rfc3339_ms(kNow)},
           Edge{"mem_a", "mem_b", EdgeRelation::Uses, 1.0F, days_ago(40)}});

  auto report = run_tidy_pass(b.root(), b.clock, b.sink);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->archived, (std::vector<std::string>{"mem_30", "mem_episode"}));
  EXPECT_TRUE(report->notes.empty());
  EXPECT_EQ(report->evaporated, 1U);  // the weight-1 edge 40 days old
  const auto after = b.load();
  EXPECT_EQ(after[1].status, MemoryStatus::Archived);
  // Archiving counts as a change, so the record gets the time of the pass as its new updated_at.
  EXPECT_EQ(after[1].updated_at, timefmt::rfc3339_ms(kNow));
  EXPECT_EQ(after[6].status, MemoryStatus::Archived);
  EXPECT_EQ(after[7].kind, MemoryKind::Event);  // still counted as an episode record
  EXPECT_EQ(report->active_count, 7U);
  // The marker is compared byte by byte, including its layout and last newline. Its count is the
  // active_count of the report, and since its time is now, tidy_due turns false at once.
  EXPECT_EQ(testing::read_text(maintenance_state_path(b.root())),
            "{\n  \"lastTidiedAt\": \"" + timefmt::rfc3339_ms(kNow) + "\",\n  \"activeAtLastTidy\": 7\n}\n");
  EXPECT_FALSE(tidy_due(b.root(), b.clock));

  // A day later the re-kinded episode falls under the 14-day rule, and the
  // linked lesson, now 30 days old, scores 0.63.
  b.clock.advance_ms(kDayMs);
  auto next = run_tidy_pass(b.root(), b.clock, b.sink);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->archived, (std::vector<std::string>{"mem_29", "mem_episode_13"}));  // 0.63 with its edge
}

TEST(TidyPass, ANoChangePassStillEvaporatesAndWritesTheMarker) {
  Brain b;
  b.store({mem("mem_1", 1)});
  // Read after the store is saved and before the pass, so the comparison below shows that a pass
  // with nothing to archive leaves the file's bytes alone.
  const std::string before = testing::read_text(memory::memory_store_path(b.root()));
  b.edges({Edge{"mem_1", "mem_2", EdgeRelation::Uses, 1.0F, days_ago(40)}});
  auto report = run_tidy_pass(b.root(), b.clock, b.sink);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->archived.empty());
  EXPECT_EQ(report->evaporated, 1U);
  EXPECT_EQ(testing::read_text(memory::memory_store_path(b.root())), before);
  EXPECT_TRUE(load_edges(b.root(), b.clock).empty());  // no inferred edges rebuilt either
  EXPECT_TRUE(stdfs::exists(maintenance_state_path(b.root())));
}

TEST(TidyPass, AnUnreadableStoreChangesNothing) {
  Brain b;
  // This is valid JSON, but "memories" is not a list. The pass returns an error and writes no
  // marker, so the failed run is not recorded as a tidy.
  testing::write_text(memory::memory_store_path(b.root()), "{\"memories\": 3}");
  EXPECT_FALSE(run_tidy_pass(b.root(), b.clock, b.sink));
  EXPECT_FALSE(stdfs::exists(maintenance_state_path(b.root())));
}

// The first two records share a text and are stale, which gives the one pair and the two to prune.
// mem_c has the credit, recall and salience for the one promotion. The event is as old as the
// stale ones but is not counted for pruning.
TEST(BrainHealth, SixCounts) {
  Brain b;
  std::vector<MemoryRecord> records = {mem("mem_a", 100), mem("mem_b", 100), mem("mem_c", 1, {"x"}),
                                       mem("mem_event", 100)};
  records[1].text = records[0].text;
  records[2].text = "A completely different sentence about caching layers";
  records[2].outcome_count = 3;
  records[2].recall_count = 1;
  records[2].salience = 1;
  records[3].kind = MemoryKind::Event;
  b.store(records);
  b.edges({Edge{"mem_x", "mem_y", EdgeRelation::Uses, 1.0F, days_ago(40)}});
  const MemoryCleanupCounts c = refresh_brain_health(b.root(), b.clock, b.sink);
  EXPECT_EQ(c.duplicate_pairs, 1U);
  EXPECT_EQ(c.prune, 2U);
  EXPECT_EQ(c.promote, 1U);
  EXPECT_EQ(c.edges_evaporated, 1U);
  // The isolated and derived numbers are taken from the result itself, so for these two the test
  // fixes only their place in the sentence, not their values.
  EXPECT_EQ(format_cleanup_summary(c),
            "1 dup pairs · 2 prune · 1 promote · " + std::to_string(c.isolated) + " isolated · " +
                std::to_string(c.derived) + " derived · 1 edges evaporated");
}

}  // namespace tidy_integration_test
}  // namespace vessarin::brain::consolidate
