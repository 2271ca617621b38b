// merge_memories on real stores: the checks that run before anything is read
// or written, the keeper's text, tags and supersedes, the loser's archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/merge.hpp"
#include "memory/store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::memory {
namespace {

// All three dates are the same and lie before the clock that Store sets, which stands at 28 May
// 2026, so a changed updated_at is easy to spot.
MemoryRecord record(const std::string& id, const std::string& text, std::vector<std::string> tags = {}) {
  MemoryRecord r;
  r.id = id;
  r.text = text;
  r.summary = derive_summary(text);
  r.tags = std::move(tags);
  r.created_at = r.updated_at = r.valid_from = "2026-05-01T00:00:00.000Z";
  return r;
}

// env points at the clock in the same object, so keep the two together. load() does not check its
// result and needs a readable store.
struct Store {
  testing::TempDir dir{"merge-ws", testing::TempDir::memory_base()};
  ManualClock clock{1'780'000'000'000};
  MemoryOpsEnv env;
  Store() { env.clock = &clock; }
  // ASSERT_TRUE returns only from this helper. A failed save is recorded as a fatal failure, but
  // the calling test goes on.
  void save(const std::vector<MemoryRecord>& list) { ASSERT_TRUE(save_memory_store(dir.path(), list, clock)); }
  std::vector<MemoryRecord> load() const { return *load_memory_store(dir.path()); }
  Result<MemoryRecord> merge(std::string_view keeper, std::string_view loser, std::string_view text) {
    return merge_memories(dir.path(), keeper, loser, text, env);
  }
};

TEST(MergeMemories, ChecksRunInOrderBeforeAnyWrite) {
  Store s;
  // An unreadable store: checks that come before the read still answer.
  testing::write_text(memory_store_path(s.dir.path()), "{ not json");
  // The second row breaks both rules and gets the message about the text, so that check comes
  // first. The last row shows that two empty ids count as the same memory before either is looked
  // up.
  const struct {
    const char* keeper;
    const char* loser;
    const char* text;
    const char* want;
  } cases[] = {
      {"mem_x", "mem_y", "  \n ", "Merged text must not be empty."},
      {"", "", "", "Merged text must not be empty."},
      {"mem_x", "mem_x", "merged", "Cannot merge a memory into itself."},
      {"", "", "merged", "Cannot merge a memory into itself."},
  };
  for (const auto& c : cases) {
    auto out = s.merge(c.keeper, c.loser, c.text);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, c.want) << c.keeper << "/" << c.loser;
  }
  EXPECT_EQ(testing::read_text(memory_store_path(s.dir.path())), "{ not json");

  Store fresh;
  fresh.save({record("mem_a", "alpha")});
  const std::string before = testing::read_text(memory_store_path(fresh.dir.path()));
  // Both ids are unknown and the message names the keeper, so the keeper is looked up first.
  auto unknown_both = fresh.merge("mem_nokeeper", "mem_noloser", "merged");
  ASSERT_FALSE(unknown_both);
  EXPECT_EQ(unknown_both.error().message, "Keeper memory mem_nokeeper not found.");
  auto blank_keeper = fresh.merge("", "mem_a", "merged");
  // The empty id is printed as it stands, which leaves two spaces in the message.
  EXPECT_EQ(blank_keeper.error().message, "Keeper memory  not found.");
  auto unknown_loser = fresh.merge("mem_a", "mem_noloser", "merged");
  EXPECT_EQ(unknown_loser.error().message, "Loser memory mem_noloser not found.");
  EXPECT_EQ(testing::read_text(memory_store_path(fresh.dir.path())), before);
}

TEST(MergeMemories, KeeperTakesTextAndTagsLoserIsArchivedOnce) {
  Store s;
  MemoryRecord keeper = record("mem_k", "old keeper text", {"a", "b"});
  // The second field starts as true. The merge keeps the ownership but has to turn
  // retire_on_completion off, so that the merged lesson outlasts the mission.
  keeper.mission_ownership = MissionMemoryOwnership{"qst_1", true, std::nullopt};
  MemoryRecord loser = record("mem_l", "loser text", {"b", " c "});
  loser.status = MemoryStatus::Superseded;  // any status may be merged
  // The unrelated record goes first, so the index checks below also show that a merge keeps the
  // order of the store.
  s.save({record("mem_other", "untouched"), keeper, loser});

  auto merged = s.merge("mem_k", "mem_l", "  The combined lesson. More detail.  ");
  ASSERT_TRUE(merged) << merged.error().message;
  const std::string now = now_rfc3339_millis(s.clock);
  EXPECT_EQ(merged->text, "The combined lesson. More detail.");
  EXPECT_EQ(merged->summary, "The combined lesson.");
  // The loser's tags follow the keeper's, trimmed and without repeats: a, b plus b, " c " gives a,
  // b, c.
  EXPECT_EQ(merged->tags, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(merged->supersedes, (std::vector<std::string>{"mem_l"}));
  EXPECT_EQ(merged->updated_at, now);
  ASSERT_TRUE(merged->mission_ownership);
  EXPECT_FALSE(merged->mission_ownership->retire_on_completion);

  // Merging the same loser again keeps one pointer.
  ASSERT_TRUE(s.merge("mem_k", "mem_l", "Again."));
  const std::vector<MemoryRecord> stored = s.load();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], record("mem_other", "untouched"));
  EXPECT_EQ(stored[1].supersedes, (std::vector<std::string>{"mem_l"}));
  EXPECT_EQ(stored[1].text, "Again.");
  EXPECT_EQ(stored[2].status, MemoryStatus::Archived);
  EXPECT_EQ(stored[2].superseded_by, "mem_k");
  EXPECT_EQ(stored[2].text, "loser text");
  // The archived loser keeps its own text and tags, even the untrimmed " c "; trimming applies
  // only to what the keeper takes over.
  EXPECT_EQ(stored[2].tags, (std::vector<std::string>{"b", " c "}));
  // The clock does not move in this test, so one value of now fits both merges.
  EXPECT_EQ(stored[2].updated_at, now);
}

TEST(MergeMemories, KeeperWithoutMissionGainsNoOwnership) {
  Store s;
  s.save({record("mem_k", "k"), record("mem_l", "l")});
  auto merged = s.merge("mem_k", "mem_l", "kl");
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->mission_ownership);
}

}  // namespace
}  // namespace vessarin::memory
