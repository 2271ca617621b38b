/*
 * Runs consolidate_brain on a memory store on disk and checks which memories are merged, retired
 * or left alone. Tests save records through the rig, queue the model's replies on its script
 * server, run one pass and then compare the outcome with the store read back. With a provider,
 * clusters of similar memories go to the model in turn and the reply becomes the text of the best
 * member; without one, the duplicates and supersession pairs of the review report decide. Replies
 * must be queued in the order the clusters are sent, larger ones first. Two further tests check
 * scoring and clustering on their own, without a store.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brain/consolidate/file_maintenance.hpp"
#include "brain/maintenance/consolidate_brain.hpp"
#include "brain/maintenance/maintenance_rig.hpp"
#include "support/foreign_lock.hpp"

namespace vessarin::brain::maintenance {
namespace {

using memory::MemoryRecord;
using memory::MemoryStatus;
using testing::maintenance_reply;
using testing::MaintenanceRig;

// Records sharing one of these texts fall into one cluster, and the two texts are far enough apart
// to form separate clusters. The merge replies below reuse their words, because a reply with no
// keyword in common is refused.
constexpr const char* kCacheText = "Warm the query cache in src/cache/warm.cpp before the benchmark run.";
constexpr const char* kParserText = "The token parser in src/parse/tokens.cpp drops trailing commas silently.";

class ConsolidateBrain : public ::testing::Test {
 protected:
  MaintenanceRig rig_;

  // Sets the two counts that merge_score reads, which decide the member that survives a merge.
  MemoryRecord scored(const std::string& id, const std::string& text, std::uint32_t recalls,
                      std::uint32_t outcomes = 0) {
    MemoryRecord r = rig_.record(id, text);
    r.recall_count = recalls;
    r.outcome_count = outcomes;
    return r;
  }
  // The model's pass, without the review report's retirements.
  ConsolidationOutcome run_with_model() { return consolidate_brain(rig_.context(), rig_.workspace()); }
};

// A recall counts one and an outcome ten, so 900 recalls and 5 outcomes give 950. A single step of
// salience still has to beat that.
TEST(MergeScore, SalienceOutweighsRecalls) {
  MemoryRecord pinned;
  pinned.salience = 1;
  MemoryRecord recalled;
  recalled.recall_count = 900;
  recalled.outcome_count = 5;
  EXPECT_GT(merge_score(pinned), merge_score(recalled));
  EXPECT_FLOAT_EQ(merge_score(recalled), 950.0F);
}

TEST_F(ConsolidateBrain, WithoutAModelTheReportsDuplicatesAreDeduped) {
  rig_.remove_provider();
  // mem_c reaches 12 with two recalls and one outcome worth ten, level with mem_b's twelve
  // recalls. It is stored before mem_b, so the tie is seen to go by id and not by position.
  rig_.save({scored("mem_a", kCacheText, 5), scored("mem_c", kCacheText, 2, 1), scored("mem_b", kCacheText, 12)});
  MaintenanceContext ctx = rig_.context();
  // Without a model the duplicates come from this report, so the pass needs a review here.
  ctx.review = std::make_shared<consolidate::FileBrainMaintenance>(rig_.clock, nullptr, nullptr);
  const ConsolidationOutcome out = consolidate_brain(ctx, rig_.workspace());
  EXPECT_FALSE(out.smart_merged);
  EXPECT_EQ(out.clusters, 1u);
  EXPECT_EQ(out.retired, 2u);
  // Scores 5, 12 and 12: of the two 12s the greater id stays.
  EXPECT_EQ(rig_.find("mem_c").status, MemoryStatus::Active);
  for (const char* id : {"mem_a", "mem_b"}) {
    const MemoryRecord r = rig_.find(id);
    EXPECT_EQ(r.status, MemoryStatus::Superseded) << id;
    EXPECT_EQ(r.invalidated_at, maintenance_timestamp(rig_.clock));
    // Plain deduplication leaves no consolidatedInto on the retired records, unlike a merge by the
    // model.
    EXPECT_TRUE(r.extra.empty()) << id;
  }
  // Sorted first, so the order in which the retirements are reported is not part of this check.
  std::vector<std::string> changed = out.changed_ids;
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"mem_a", "mem_b"}));
  EXPECT_FALSE(rig_.find("mem_c").extra.contains("preMergeText"));
  EXPECT_EQ(rig_.server.request_count(), 0u);
}

TEST_F(ConsolidateBrain, WithAModelEachClusterIsMergedIntoItsBestMember) {
  // The two groups are interleaved, so the order of clusters and members in the requests cannot
  // come from the records lying next to each other.
  rig_.save({scored("mem_c1", kCacheText, 3), scored("mem_p1", kParserText, 1), scored("mem_c2", kCacheText, 3),
             scored("mem_p2", kParserText, 0), scored("mem_c3", kCacheText, 1)});
  // The spaces around the reply have to be gone from the stored text, which is compared without
  // them below.
  rig_.server.add(maintenance_reply("  Warm the query cache (src/cache/warm.cpp) before any benchmark run.  ", 1));
  rig_.server.add(maintenance_reply("The token parser in src/parse/tokens.cpp must keep trailing commas.", 1));
  const ConsolidationOutcome out = run_with_model();
  EXPECT_TRUE(out.smart_merged);
  EXPECT_EQ(out.clusters, 2u);
  EXPECT_EQ(out.retired, 3u);
  // For each cluster the keeper comes first, then the members it replaced. mem_p1 keeps its
  // cluster with a score of 1 against 0.
  EXPECT_EQ(out.changed_ids, (std::vector<std::string>{"mem_c2", "mem_c1", "mem_c3", "mem_p1", "mem_p2"}));
  // The larger cluster goes first; members keep store order.
  EXPECT_EQ(rig_.user_message(0), std::string("MEMORIES:\n1. ") + kCacheText + "\n2. " + kCacheText + "\n3. " +
                                      kCacheText + "\n\nCONSOLIDATED MEMORY:");
  // Equal scores: the later member keeps the merge.
  const MemoryRecord keeper = rig_.find("mem_c2");
  EXPECT_EQ(keeper.text, "Warm the query cache (src/cache/warm.cpp) before any benchmark run.");
  // The keeper holds its old text and the ids merged into it, and each loser names the keeper, so
  // a merge can be followed from both ends.
  EXPECT_EQ(keeper.extra.at("preMergeText"), kCacheText);
  EXPECT_EQ(keeper.extra.at("consolidatedFrom"), Json::array({"mem_c1", "mem_c3"}));
  EXPECT_EQ(keeper.updated_at, maintenance_timestamp(rig_.clock));
  EXPECT_EQ(keeper.status, MemoryStatus::Active);
  for (const char* id : {"mem_c1", "mem_c3"}) {
    const MemoryRecord loser = rig_.find(id);
    EXPECT_EQ(loser.status, MemoryStatus::Superseded);
    EXPECT_EQ(loser.extra.at("consolidatedInto"), "mem_c2");
  }
  EXPECT_EQ(rig_.find("mem_p2").extra.at("consolidatedInto"), "mem_p1");
}

// The store changes between the moment the plan is made and the moment it is written. The plan
// touching the changed record has to be dropped as a whole, while the other cluster is still
// merged.
TEST_F(ConsolidateBrain, AMemberRecalledMeanwhileDropsOnlyItsPlan) {
  rig_.save({scored("mem_c1", kCacheText, 0), scored("mem_c2", kCacheText, 0), scored("mem_c3", kCacheText, 0),
             scored("mem_p1", kParserText, 0), scored("mem_p2", kParserText, 0)});
  testing::ScriptedResponse first = maintenance_reply("");
  // The handler answers one request, so the second cluster gets the reply queued after it.
  first.times = 1;
  first.handler = [this](const testing::RecordedRequest&) {
    auto records = rig_.load();
    // Any difference from the record that was planned on counts, even one recall. Writing the plan
    // anyway would overwrite this newer count.
    records[1].recall_count += 1;  // mem_c2
    rig_.save(records);
    return maintenance_reply("Warm the query cache (src/cache/warm.cpp) before any benchmark run.");
  };
  rig_.server.add(first);
  rig_.server.add(maintenance_reply("The token parser in src/parse/tokens.cpp must keep trailing commas."));
  const ConsolidationOutcome out = run_with_model();
  EXPECT_EQ(out.clusters, 1u);
  // Both parser memories score 0, so the later one, mem_p2, is the keeper and is listed first.
  EXPECT_EQ(out.changed_ids, (std::vector<std::string>{"mem_p2", "mem_p1"}));
  for (const char* id : {"mem_c1", "mem_c2", "mem_c3"}) {
    EXPECT_EQ(rig_.find(id).status, MemoryStatus::Active) << id;
    EXPECT_EQ(rig_.find(id).text, kCacheText);
  }
  EXPECT_EQ(rig_.find("mem_p1").status, MemoryStatus::Superseded);
}

TEST_F(ConsolidateBrain, ClustersTheModelCannotMergeStayAsTheyAre) {
  std::vector<MemoryRecord> records;
  // Nine equal memories form a cluster that is passed over without a request.
  for (int i = 0; i < 9; ++i) records.push_back(scored("mem_c" + std::to_string(i), kCacheText, 0));
  records.push_back(scored("mem_p1", kParserText, 0));
  records.push_back(scored("mem_p2", kParserText, 0));
  MemoryRecord owned = scored("mem_p3", kParserText, 0);
  // A memory owned by a mission stays out of clustering even though its text matches, so the
  // request lists two memories and no third.
  owned.mission_ownership = memory::MissionMemoryOwnership{"qst_1", true, std::nullopt};
  records.push_back(owned);
  rig_.save(records);
  // Shares no keyword with the parser memories.
  rig_.server.add(maintenance_reply("Remember to hydrate during long sessions."));
  MaintenanceContext ctx = rig_.context();
  // The report is supplied so that its duplicates are there to be used; without it the test could
  // not show that the model's pass leaves them alone.
  ctx.review = std::make_shared<consolidate::FileBrainMaintenance>(rig_.clock, nullptr, nullptr);
  const ConsolidationOutcome out = consolidate_brain(ctx, rig_.workspace());
  // The nine are not sent, the reply for the two is refused, and with a
  // model the report's duplicates are not deduped either.
  EXPECT_EQ(rig_.server.request_count(), 1u);
  EXPECT_NE(rig_.user_message(0).find(kParserText), std::string::npos);
  EXPECT_EQ(rig_.user_message(0).find("3. "), std::string::npos);
  EXPECT_EQ(out.clusters, 0u);
  // The flag says that the pass went through the model, not that it merged something; here it is
  // true with zero clusters.
  EXPECT_TRUE(out.smart_merged);
  for (const MemoryRecord& r : rig_.load()) {
    if (r.id.starts_with("mem_c")) {
      EXPECT_EQ(r.status, MemoryStatus::Active) << r.id;
    }
  }
  EXPECT_EQ(rig_.find("mem_p3").status, MemoryStatus::Active);
}

TEST_F(ConsolidateBrain, ALockHeldElsewhereChangesNothing) {
  rig_.save({scored("mem_c1", kCacheText, 0), scored("mem_c2", kCacheText, 0)});
  const std::vector<MemoryRecord> before = rig_.load();
  testing::LockHolder holder(rig_.workspace());
  // The pass must not start before the lock is really held, or it could write and the test would
  // prove nothing.
  ASSERT_TRUE(holder.ready());
  rig_.server.add(maintenance_reply("Warm the query cache (src/cache/warm.cpp) before any benchmark run."));
  const ConsolidationOutcome out = run_with_model();
  EXPECT_TRUE(out.smart_merged);
  EXPECT_EQ(out.clusters, 0u);
  EXPECT_EQ(out.retired, 0u);
  EXPECT_TRUE(out.changed_ids.empty());
  holder.release();
  // Whole records are compared, so a changed time or extra field would show as well as a changed
  // status.
  EXPECT_EQ(rig_.load(), before);
}

// A review report of the test's making, and a skill library that archives
// the slugs it knows.
struct ScriptedReview final : BrainMaintenance {
  ReviewCandidates report;
  ReviewCandidates build_review_candidates(const std::filesystem::path&) override { return report; }
  MemoryScorecard memory_scorecard(const std::filesystem::path&, const std::vector<MemoryRecord>&) override {
    return {};
  }
  std::string memory_closeout_review(const std::filesystem::path&, std::string_view) override { return {}; }
};
// Gives three outcomes by slug: "broken" fails before it is recorded, "gone" is recorded but
// answers false, and other slugs are recorded and answer true.
struct CountingSkills final : SkillLibrary {
  std::vector<std::string> archived;
  Result<std::string> write_new_skill(const std::filesystem::path&, const NewSkill&) override {
    return Error("not here");
  }
  Result<bool> archive_skill(const std::filesystem::path&, std::string_view slug) override {
    if (slug == "broken") return Error("cannot move it");
    archived.emplace_back(slug);
    return slug != "gone";
  }
};

TEST_F(ConsolidateBrain, SupersessionRetiresTheOlderUnlessSomethingHoldsIt) {
  MemoryRecord pinned = scored("mem_p_old", "Pinned older note", 0);
  pinned.salience = 3;
  MemoryRecord owned = scored("mem_o_old", "Owned older note", 0);
  // The flag is false here and true in the clustering test above; in both cases ownership keeps
  // the memory active.
  owned.mission_ownership = memory::MissionMemoryOwnership{"qst_1", false, std::nullopt};
  rig_.save({scored("mem_a", "A newest", 0), scored("mem_b", "B middle", 0), scored("mem_c", "C oldest", 0),
             scored("mem_p_new", "Pinned newer note", 0), pinned, scored("mem_o_new", "Owned newer note", 0), owned});
  rig_.remove_provider();
  auto review = std::make_shared<ScriptedReview>();
  // Each pair names the newer memory first and the older second. The first two pairs form a chain,
  // so their order matters: mem_b is already retired when the second is reached.
  review->report.supersession_pairs = {
      {"mem_a", "mem_b"}, {"mem_b", "mem_c"}, {"mem_p_new", "mem_p_old"}, {"mem_o_new", "mem_o_old"}};
  review->report.unused_skills = {"old-skill", "gone", "broken"};
  auto skills = std::make_shared<CountingSkills>();
  MaintenanceContext ctx = rig_.context();
  ctx.review = review;
  ctx.skills = skills;
  const ConsolidationOutcome out = consolidate_brain(ctx, rig_.workspace());
  // B is retired, so the pair naming it as the newer is skipped and C stays.
  EXPECT_EQ(out.changed_ids, (std::vector<std::string>{"mem_b"}));
  EXPECT_EQ(out.retired, 1u);
  EXPECT_EQ(out.clusters, 0u);
  EXPECT_EQ(rig_.find("mem_b").status, MemoryStatus::Superseded);
  for (const char* id : {"mem_a", "mem_c", "mem_p_old", "mem_o_old"}) {
    EXPECT_EQ(rig_.find(id).status, MemoryStatus::Active) << id;
  }
  // Only "old-skill" answered true. "gone" was tried but moved nothing, and "broken" returned an
  // error, so neither counts.
  EXPECT_EQ(out.deprecated_skills, 1u);
  EXPECT_EQ(skills->archived, (std::vector<std::string>{"old-skill", "gone"}));
}

TEST(SimilarityClusters, JoinsConnectedPairsLargestFirst) {
  // Equal unit vectors have cosine 1 and the different ones 0. Positions 1, 3 and 4 join, as do 0
  // and 2, while position 5 has no partner and gives no cluster.
  const std::vector<std::vector<float>> v = {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto clusters = similarity_clusters(v);
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0], (std::vector<std::size_t>{1, 3, 4}));
  EXPECT_EQ(clusters[1], (std::vector<std::size_t>{0, 2}));
}

}  // namespace
}  // namespace vessarin::brain::maintenance
