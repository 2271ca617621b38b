// The composer's mission recency order and the conductor's ready walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brain/rpg/mission_order.hpp"

namespace vessarin::brain::rpg {
namespace {

// The claim expired long ago by design. A comparison that looked at the expiry would fall back to
// the creation time and fail the order test.
Quest order_quest(std::string id, std::string created, std::optional<std::string> claimed = std::nullopt) {
  Quest q;
  q.id = std::move(id);
  q.created_at = std::move(created);
  if (claimed) q.claim = MissionClaim{.claimed_at = *claimed, .expires_at = "2000-01-01T00:00:00.000Z"};
  return q;
}

std::vector<std::string> ids_of(const std::vector<Quest>& quests) {
  std::vector<std::string> out;
  for (const Quest& q : quests) out.push_back(q.id);
  return out;
}

TEST(MissionRecency, OrdersByTheClaimTimeElseTheCreationTimeNewestFirst) {
  // The keys are compared as text. "longer" has the text of "old" plus one character, so it counts
  // as newer, and an empty time sorts behind all others.
  std::vector<Quest> quests = {
      order_quest("empty", ""),
      order_quest("old", "2026-01-01T00:00:00.000Z"),
      // an expired claim still gives the key, whatever the creation time
      order_quest("claimed", "2020-01-01T00:00:00.000Z", "2026-03-01T00:00:00.000Z"),
      order_quest("new", "2026-02-01T00:00:00.000Z"),
      order_quest("tie-a", "2026-01-15T00:00:00.000Z"),
      order_quest("tie-b", "2026-01-15T00:00:00.000Z"),
      order_quest("longer", "2026-01-01T00:00:00.000Z0"),
  };
  // The sort must be stable: tie-a and tie-b have equal keys, and neither comes before the other,
  // so their input order decides.
  std::stable_sort(quests.begin(), quests.end(), compare_missions_by_recency);
  EXPECT_EQ(ids_of(quests), (std::vector<std::string>{"claimed", "new", "tie-a", "tie-b", "longer", "old", "empty"}));
}

Quest walk_quest(std::string id, QuestStatus status, std::vector<std::string> deps = {}) {
  Quest q;
  q.id = std::move(id);
  q.status = status;
  q.depends_on = std::move(deps);
  return q;
}

std::vector<std::string> walk(const std::vector<Quest>& list) {
  // Every listed mission counts as part of the campaign here, so a dependency missing from this
  // set is one from outside.
  MissionIdSet ids;
  for (const Quest& q : list) ids.insert(q.id);
  MissionCursor cursor{list};
  std::vector<std::string> out;
  while (auto q = next_ready_campaign_mission(cursor, ids, list)) out.push_back(q->id);
  // A walk that ends must have passed the whole list, including missions at the end that were not
  // ready.
  EXPECT_EQ(cursor.next, list.size());
  return out;
}

TEST(ReadyCampaignMissions, YieldsActiveMissionsWhoseCampaignDependenciesAreCompleted) {
  using S = QuestStatus;
  // Only a completed dependency releases a mission; an active, failed or blocked one holds it
  // back. An id outside the campaign is ignored, so outside-only is ready. self waits for itself
  // and never is.
  const std::vector<Quest> list = {
      walk_quest("done", S::Completed),
      walk_quest("failed", S::Failed),
      walk_quest("blocked", S::Blocked),
      walk_quest("open", S::Active),
      walk_quest("free", S::Active),
      walk_quest("after-done", S::Active, {"done"}),
      walk_quest("after-open", S::Active, {"open"}),
      walk_quest("after-failed", S::Active, {"failed"}),
      walk_quest("after-blocked", S::Active, {"blocked"}),
      walk_quest("outside-only", S::Active, {"qst_elsewhere"}),
      walk_quest("self", S::Active, {"self"}),
  };
  EXPECT_EQ(walk(list), (std::vector<std::string>{"open", "free", "after-done", "outside-only"}));
}

TEST(ReadyCampaignMissions, TheFirstOfTwoMissionsWithOneIdDecidesAndThePassedOnesAreNotSeenAgain) {
  using S = QuestStatus;
  // Both entries share an id. The lookup takes the first, still active, so waits is held back even
  // though the second is completed.
  std::vector<Quest> list = {walk_quest("dup", S::Active), walk_quest("dup", S::Completed),
                             walk_quest("waits", S::Active, {"dup"})};
  EXPECT_EQ(walk(list), (std::vector<std::string>{"dup"}));

  list = {walk_quest("first", S::Active, {"dep"}), walk_quest("dep", S::Active)};
  MissionIdSet ids = {"first", "dep"};
  MissionCursor cursor{list};
  // first is passed over because dep is still active, and the cursor moves beyond it.
  auto got = next_ready_campaign_mission(cursor, ids, list);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "dep");
  list[1].status = S::Completed;  // too late for this walk
  // first would be ready now, but the cursor doesn't go back. A caller that wants to see the
  // change has to start a new walk, as the next lines do.
  EXPECT_EQ(next_ready_campaign_mission(cursor, ids, list), std::nullopt);
  MissionCursor again{list};
  EXPECT_EQ(next_ready_campaign_mission(again, ids, list)->id, "first");
  // An id named in the set but absent from the list is never completed.
  ids.insert("ghost");
  const std::vector<Quest> ghostly = {walk_quest("w", S::Active, {"ghost"})};
  // Being in the set makes ghost a campaign dependency, so it is not ignored like an outside id,
  // and w waits.
  MissionCursor g{ghostly};
  EXPECT_EQ(next_ready_campaign_mission(g, ids, ghostly), std::nullopt);
}

}  // namespace
}  // namespace vessarin::brain::rpg
