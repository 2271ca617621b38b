// Admission of a campaign's ready missions, the inherited route, the
// finishing labels and the background job signature: pure rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brain/missions/campaign_scheduling.hpp"

namespace vessarin::brain::missions {
namespace {

// Admission is decided from the id, the dependencies and the context sets, so every other field
// keeps its default.
rpg::Quest admission_mission(std::string id, std::vector<std::string> deps = {}) {
  rpg::Quest q;
  q.id = std::move(id);
  q.depends_on = std::move(deps);
  return q;
}

// Flattens each entry to "id label" in the order admission returned it, so one comparison checks
// both order and state. It drops the reason, dependency and attempt, which need a look at the
// entries themselves.
std::vector<std::string> admitted(const std::vector<rpg::Quest>& missions, const AdmissionContext& ctx,
                                  std::size_t limit) {
  std::vector<std::string> out;
  for (const AdmissionEntry& e : admit_campaign_missions(missions, ctx, limit)) {
    out.push_back(e.mission.id + " " + std::string(admission_label(e.state)));
  }
  return out;
}

// Each mission is built to meet one rule, apart from the first, which meets two. Blocked is
// checked before pending merge, so that one reports its reason.
TEST(CampaignAdmission, EachMissionTakesTheFirstRuleThatApplies) {
  const std::vector<rpg::Quest> missions = {
      admission_mission("blocked-and-pending"), admission_mission("pending"), admission_mission("flying"),
      admission_mission("after-pending", {"qst_other", "pending"}), admission_mission("after-flying", {"flying"}),
      admission_mission("retry"), admission_mission("free-1"), admission_mission("free-2"),
  };
  AdmissionContext ctx;
  // Both ids use up a slot, including the one reported as Blocked. If the blocked mission were not
  // counted, two slots would be left and free-2 would be Ready as well.
  ctx.pending_merges = {"pending", "blocked-and-pending"};
  ctx.in_flight = {"flying"};
  // The number is the attempt that is pending. A mission waiting for its retry takes no slot:
  // free-1 comes after it in the list and still gets the single one.
  ctx.retrying = {{"retry", 2}};
  ctx.blocked = {{"blocked-and-pending", "needs a key"}};
  // Limit 4 less two merges and one run in flight: one slot.
  const auto entries = admit_campaign_missions(missions, ctx, 4);
  // Stops the test before the fixed indexes below could run past the end of a shorter result.
  ASSERT_EQ(entries.size(), missions.size());
  EXPECT_EQ(entries[0].state, (AdmissionState{.kind = AdmissionKind::Blocked, .reason = "needs a key"}));
  EXPECT_EQ(entries[1].state.kind, AdmissionKind::PendingMerge);
  EXPECT_EQ(entries[2].state.kind, AdmissionKind::Running);
  // The first dependency, qst_other, is in none of the context sets and so holds nothing back. The
  // state names the one that does.
  EXPECT_EQ(entries[3].state, (AdmissionState{.kind = AdmissionKind::WaitingDependency, .dependency = "pending"}));
  EXPECT_EQ(entries[4].state, (AdmissionState{.kind = AdmissionKind::WaitingDependency, .dependency = "flying"}));
  EXPECT_EQ(entries[5].state, (AdmissionState{.kind = AdmissionKind::RetryPending, .attempt = 2}));
  EXPECT_EQ(entries[6].state.kind, AdmissionKind::Ready);
  EXPECT_EQ(entries[7].state.kind, AdmissionKind::WaitingCapacity);
  // Entries come back in input order, one for each mission, including those that were not
  // admitted.
  for (std::size_t i = 0; i < missions.size(); ++i) EXPECT_EQ(entries[i].mission.id, missions[i].id);

  EXPECT_EQ(admission_description(entries[0].state), "needs a key");
  EXPECT_EQ(admission_description(entries[3].state),
            "Waiting for dependency pending to leave its worktree/merge state.");
  EXPECT_EQ(admission_description(entries[5].state),
            "Prior run ended without terminal status; retry attempt 2 is pending.");
  EXPECT_EQ(admission_description(entries[6].state),
            "Admitted by campaign readiness and no traffic gate is holding it.");
  EXPECT_EQ(admission_description(entries[7].state), "All isolated worker slots are occupied.");
  EXPECT_EQ(admission_description(entries[1].state), "Run finished; waiting for serialized merge-back.");
  EXPECT_EQ(admission_description(entries[2].state), "Already dispatched to an isolated worktree.");
}

TEST(CampaignAdmission, CapacityGoesToTheEarliestMissionsAndNeverBelowNothing) {
  const std::vector<rpg::Quest> missions = {admission_mission("a"), admission_mission("b"), admission_mission("c")};
  AdmissionContext ctx;
  ctx.pending_merges = {"m"};
  ctx.in_flight = {"f"};
  // A limit of 2 with one merge pending and one run in flight leaves none.
  EXPECT_EQ(admitted(missions, ctx, 2),
            (std::vector<std::string>{"a waiting capacity", "b waiting capacity", "c waiting capacity"}));
  // Two slots are taken against a limit of 1. The count is unsigned, so a plain 1 - 2 would wrap
  // to a huge number and admit all three; the result has to stop at zero.
  EXPECT_EQ(admitted(missions, ctx, 1),
            (std::vector<std::string>{"a waiting capacity", "b waiting capacity", "c waiting capacity"}));
  EXPECT_EQ(admitted(missions, {}, 0),
            (std::vector<std::string>{"a waiting capacity", "b waiting capacity", "c waiting capacity"}));
  // With nothing in flight both slots are free, and they go to a and b by position in the list.
  EXPECT_EQ(admitted(missions, {}, 2), (std::vector<std::string>{"a ready", "b ready", "c waiting capacity"}));
  EXPECT_TRUE(admit_campaign_missions({}, ctx, 3).empty());
}

// In the last case the limit is 2 and the list has three entries. Both entries for "twice" share
// one slot, which leaves the second for "other".
TEST(CampaignAdmission, ADependencyInFlightHoldsAMissionEvenWithFreeSlotsAndSelfOrRepeatedIdsTakeNoExtraSlot) {
  AdmissionContext ctx;
  ctx.in_flight = {"dep"};
  // Seven of the eight slots are free, so the dependency and not the capacity is what holds x.
  EXPECT_EQ(admitted({admission_mission("x", {"dep"})}, ctx, 8), (std::vector<std::string>{"x waiting dependency"}));
  // A mission that depends on itself and is not running is admitted.
  EXPECT_EQ(admitted({admission_mission("self", {"self"})}, {}, 1), (std::vector<std::string>{"self ready"}));
  // Now the mission is its own dependency in flight. Running is checked before dependencies,
  // otherwise it would be reported as waiting for itself.
  ctx.in_flight = {"self"};
  EXPECT_EQ(admitted({admission_mission("self", {"self"})}, ctx, 5), (std::vector<std::string>{"self running"}));
  // One mission listed twice never takes two slots.
  EXPECT_EQ(admitted({admission_mission("twice"), admission_mission("twice"), admission_mission("other")}, {}, 2),
            (std::vector<std::string>{"twice ready", "twice ready", "other ready"}));
}

// The order is mission, campaign, agent. Whitespace matters only for deciding whether a value is
// blank: " m " is chosen and returned with its spaces.
TEST(InheritedRoute, TheFirstPresentNonBlankValueWinsUnchanged) {
  using O = RouteOrigin;
  // Absent (nullopt) and present but blank are separate inputs, and both pass the choice on to the
  // next level. When no level is left, the value is nullopt and the origin None.
  struct Case {
    std::optional<std::string> mission, campaign, agent;
    std::optional<std::string> value;
    O origin;
  };
  const Case cases[] = {
      {" m ", "c", "a", " m ", O::Mission},
      {"  ", "c", "a", "c", O::Campaign},
      {std::nullopt, "\t", " a", " a", O::Agent},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, O::None},
      {"", " ", "\n", std::nullopt, O::None},
  };
  for (const Case& c : cases) {
    const auto [value, origin] = resolve_inherited_route(c.mission, c.campaign, c.agent);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(origin, c.origin);
  }
}

// The second argument is whether the campaign is isolated, the third whether its integration
// worktree exists. The worktree picks the branch named in "bytes on", isolation picks the last
// word, and only both together give the Merge labels and the final true.
TEST(FinishLabel, MergesOnlyAnIsolatedCampaignWithItsIntegrationWorktree) {
  EXPECT_EQ(campaign_finish_label("qst_1", true, true),
            (FinishLabel{"bytes on: campaign-qst_1", "bytes on: campaign-qst_1 \u00b7 isolated", "Merge to main",
                         "Merge", "isolated", true}));
  // The worktree exists, so the bytes are on the campaign branch, but a serial campaign is still
  // offered Commit.
  EXPECT_EQ(campaign_finish_label("qst_1", false, true),
            (FinishLabel{"bytes on: campaign-qst_1", "bytes on: campaign-qst_1 \u00b7 serial", "Commit / finalize",
                         "Commit", "serial", false}));
  // Isolated without a worktree: the label still says isolated, while the bytes are on main and
  // there is nothing to merge.
  EXPECT_EQ(campaign_finish_label("qst_1", true, false),
            (FinishLabel{"bytes on: main", "bytes on: main \u00b7 isolated", "Commit / finalize", "Commit",
                         "isolated", false}));
  EXPECT_EQ(campaign_finish_label("qst_1", false, false).summary, "bytes on: main \u00b7 serial");
}

// The fields are written as key, running, label, exit code, readiness and waiting, joined by
// colons, with a newline between rows. A field left out would let a change in it go unnoticed by
// whoever compares two signatures.
TEST(BackgroundJobSignature, WritesEveryFieldSoAnyChangeShows) {
  std::vector<BackgroundJobRow> rows = {
      {.key = 7, .running = true, .label = "npm run dev", .readiness = "listening on :3000", .waiting = false},
      {.key = 9, .running = false, .label = "make", .exit_code = 2},
  };
  // The first job has no exit code and gives None, the second gives Some(2). Its empty readiness
  // still keeps its place, hence the two colons in a row.
  EXPECT_EQ(background_job_signature(rows), "7:1:npm run dev:None:listening on :3000:0\n9:0:make:Some(2)::0");
  EXPECT_EQ(background_job_signature({}), "");
  const std::string before = background_job_signature(rows);
  // Flips only the last digit of the first row from 0 to 1, the smallest change the signature must
  // show.
  rows[0].waiting = true;
  EXPECT_NE(background_job_signature(rows), before);
}

}  // namespace
}  // namespace vessarin::brain::missions
