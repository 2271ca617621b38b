// The usefulness scorecard over a workspace's edge, artifact and use files:
// the hubs, the capped lists and their order, the token sums and the
// episode clusters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/write_lock.hpp"
#include "brain/consolidate/scorecard.hpp"
#include "memory/record.hpp"
#include "recall/artifacts.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {
namespace scorecard_integration_test {

namespace stdfs = std::filesystem;
using memory::MemoryKind;
using memory::MemoryRecord;
using memory::MemoryStatus;

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

// The one-day default keeps a record out of the lists that depend on age. The summary repeats the
// text, so a test that changes the text later leaves the old summary in place, which matters for
// the token sums.
MemoryRecord mem(std::string id, std::int64_t days_old = 1, std::vector<std::string> tags = {}) {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = "lesson " + r.id;
  r.summary = r.text;
  r.tags = std::move(tags);
  r.created_at = timefmt::rfc3339_ms(kNow - days_old * kDayMs);
  r.updated_at = r.created_at;
  return r;
}

// An id may be repeated in one event, and the tally counts each occurrence.
MemoryUse use(MemoryUseKind kind, std::vector<std::string> ids) {
  MemoryUse u;
  u.kind = kind;
  u.memory_ids = std::move(ids);
  return u;
}

// The same credited memory is tallied three ways: surfaced only makes it a hub, one explicit
// recall beside the same surfacing removes it, and an empty tally gives no hub despite the two
// credits.
TEST(PassiveCreditHub, ActiveUseRemovesIt) {
  MemoryRecord m = mem("mem_a");
  m.outcome_count = 2;
  // One event names the memory twice, hence the surfaced count of 2 below.
  MemoryUseTally tally = tally_memory_use({use(MemoryUseKind::Surfaced, {"mem_a", "mem_a"})});
  const auto hub = passive_credit_hub(tally, m);
  ASSERT_TRUE(hub.has_value());
  EXPECT_EQ(hub->surfaced, 2U);
  EXPECT_EQ(hub->reason, kPassiveCreditReason);
  tally = tally_memory_use({use(MemoryUseKind::Surfaced, {"mem_a", "mem_a"}), use(MemoryUseKind::ExplicitRecall, {"mem_a"})});
  EXPECT_FALSE(passive_credit_hub(tally, m).has_value());
  EXPECT_FALSE(passive_credit_hub({}, m).has_value());  // no signal at all
}

TEST(EpisodeTagClusters, TagsFoldAndRepeatedGroupsMerge) {
  // Case and trailing spaces are folded away, so both tags are shared by the three records. The
  // two tags then yield the same group, which is listed once with its ids sorted.
  const std::vector<MemoryRecord> three = {mem("mem_3", 1, {"Deploy", "History"}), mem("mem_1", 1, {"deploy ", "History"}),
                                           mem("mem_2", 1, {"deploy", "history"})};
  EXPECT_EQ(episode_tag_clusters(three), (std::vector<std::vector<std::string>>{{"mem_1", "mem_2", "mem_3"}}));
  // Here "build" covers a and b while "ci" covers a, b and c. The groups overlap but differ, so
  // both stay. The empty tag of mem_c forms no group.
  const std::vector<MemoryRecord> two = {mem("mem_b", 1, {"ci", "build"}), mem("mem_a", 1, {"build", "ci"}),
                                         mem("mem_c", 1, {"ci", ""})};
  EXPECT_EQ(episode_tag_clusters(two),
            (std::vector<std::vector<std::string>>{{"mem_a", "mem_b"}, {"mem_a", "mem_b", "mem_c"}}));
}

// Use events come from the uses member through the callback, not from a file. The callback reads
// the member when it is called, so set uses before card().
struct Project {
  testing::TempDir dir{"vessarin-scorecard"};
  ManualClock clock{kNow};
  std::vector<MemoryUse> uses;
  const stdfs::path& root() const { return dir.path(); }
  MemoryScorecard card(const std::vector<MemoryRecord>& memories) {
    return memory_scorecard(root(), memories,
                            ScorecardInputs{.clock = clock, .read_use_events = [this](const stdfs::path&) { return uses; }});
  }
};

TEST(MemoryScorecard, ListsCountsAndSums) {
  Project p;
  std::vector<MemoryRecord> memories;
  // The ids mem_f10 to mem_f21 get recall counts 20 to 31. The list is capped at ten with the
  // highest count first, so it runs from mem_f21 (31) down to mem_f12 (22), while the separate
  // count still says 12.
  for (int i = 0; i < 12; ++i) {
    MemoryRecord m = mem("mem_f" + std::to_string(10 + i));
    m.recall_count = static_cast<std::uint32_t>(20 + i);
    m.last_recalled_at = timefmt::rfc3339_ms(kNow);
    memories.push_back(m);
  }
  // These two sit on either side of the age limit: at 100 days a memory that was not recalled is
  // listed, at 89 it is not.
  memories.push_back(mem("mem_old100", 100));
  memories.push_back(mem("mem_old89", 89));
  // It is as old as mem_old100 and was not recalled either, so its absence from the aged list is
  // due to its status alone.
  MemoryRecord archived = mem("mem_archived", 100);
  archived.status = MemoryStatus::Archived;
  archived.text = std::string(400, 'x');
  memories.push_back(archived);
  MemoryRecord hub = mem("mem_hub");
  hub.outcome_count = 2;
  memories.push_back(hub);
  // Each has its own episode tag, and "ci" is the only tag they share, so that is what joins them
  // into one cluster.
  memories.push_back(mem("mem_ep1", 1, {"episode", "ci"}));
  memories.push_back(mem("mem_ep2", 1, {"timeline", "ci"}));
  p.uses = {use(MemoryUseKind::Surfaced, {"mem_hub"}), use(MemoryUseKind::CompletionCredited, {"mem_hub"})};
  recall::Artifact ready;
  ready.id = "art_ready";
  ready.kind = recall::ArtifactKind::Retrospective;
  ready.quality = 0.65F;
  // A copy that differs only in id and quality, so 0.65 against 0.64 is the only thing that can
  // decide readiness.
  recall::Artifact not_ready = ready;
  not_ready.id = "art_not";
  not_ready.quality = 0.64F;
  {
    auto lock = BrainWriteLock::acquire(p.root(), p.clock);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(recall::save_artifacts(p.root(), {not_ready, ready}, p.clock));
  }

  const MemoryScorecard c = p.card(memories);
  EXPECT_EQ(c.total, memories.size());
  EXPECT_EQ(c.frequently_recalled_count, 12U);
  ASSERT_EQ(c.frequently_recalled.size(), 10U);
  EXPECT_EQ(c.frequently_recalled.front().id, "mem_f21");
  EXPECT_EQ(c.frequently_recalled.back().id, "mem_f12");
  ASSERT_EQ(c.aged_never_recalled.size(), 1U);
  EXPECT_EQ(c.aged_never_recalled[0].id, "mem_old100");
  EXPECT_EQ(c.aged_never_recalled[0].age_days, 100U);
  ASSERT_EQ(c.passive_credit_hubs.size(), 1U);
  EXPECT_EQ(c.passive_credit_hubs[0].id, "mem_hub");
  EXPECT_EQ(c.passive_credit_hubs[0].completion, 1U);
  EXPECT_EQ(c.ready_retrospective_artifacts, (std::vector<std::string>{"art_ready"}));
  EXPECT_EQ(c.episode_clusters, (std::vector<std::vector<std::string>>{{"mem_ep1", "mem_ep2"}}));
  // One ready retrospective and one episode cluster make 2.
  EXPECT_EQ(c.distillation_backlog(), 2U);
  EXPECT_EQ(c.archived, 1U);
  EXPECT_EQ(c.hidden, c.archived + c.episode + c.dormant + c.superseded);
  // The archived memory would lead this list by size, so the loop below shows that it is left out
  // before the cap applies.
  EXPECT_EQ(c.top_token_cost.size(), 10U);
  for (const ScoreRow& row : c.top_token_cost) EXPECT_NE(row.id, "mem_archived");
  // The summary was set before the long text, so it still reads "lesson mem_archived", 19 bytes.
  // With 400 bytes of text that is 419, and a quarter of it, rounded up, is 105 tokens.
  EXPECT_EQ(c.tokens_all, c.tokens_active + 105U);  // the archived memory (419 bytes) adds only here
  EXPECT_EQ(c.tokens_active, c.tokens_visible_active + c.tokens_episode + c.tokens_dormant);

  // The artifacts are still on disk, so the ready retrospective is listed even when no memories
  // are passed in.
  const MemoryScorecard empty = p.card({});
  EXPECT_EQ(empty.total, 0U);
  EXPECT_EQ(empty.tokens_all, 0U);
  EXPECT_EQ(empty.ready_retrospective_artifacts, (std::vector<std::string>{"art_ready"}));
}

}  // namespace scorecard_integration_test
}  // namespace vessarin::brain::consolidate
