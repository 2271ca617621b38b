// What the campaign conductor asks of the brain and the checkout: whether a
// campaign's missions all settled, whose claim it may take over, the roster
// lookup, and the checkout's fingerprint on real git.
#include <gtest/gtest.h>

#include "brain/missions/campaign_conductor.hpp"
#include "brain/missions/campaign_fixture.hpp"
#include "git/base/git_test_repo.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::brain::missions::campaign_test {
namespace {

// Exercises the free functions that tell the conductor what it may do next, against the fixture's
// quest and campaign files, its fixed clock and a real git repository. Missions saved through the
// fixture reach the settled check by way of the store, while the claim and roster checks work on
// values built in the test. The fingerprint test passes an earlier result back in as a baseline,
// so its steps depend on their order.
class ConductorQueries : public CampaignFixture {};

TEST_F(ConductorQueries, ACampaignSettlesWhenEachMissionCompletedOrFailed) {
  EXPECT_FALSE(campaign_missions_settled(*store_, ws_, "qst_c", clock_)) << "no campaign record";
  store_campaign(Campaign{.id = "qst_c", .title = "C", .goal = "", .status = CampaignState::Running});
  mission("qst_a", "A", QuestStatus::Completed);
  mission("qst_b", "B", QuestStatus::Active);
  // Stays Active to the end under another campaign, so the true answer further down shows that
  // only missions of qst_c are counted.
  mission("qst_x", "X", QuestStatus::Active, {}, "qst_other");
  EXPECT_FALSE(campaign_missions_settled(*store_, ws_, "qst_c", clock_));
  // Saving the same id again replaces the Active record; were the old one still there, the next
  // check could not be true.
  mission("qst_b", "B", QuestStatus::Failed);
  EXPECT_TRUE(campaign_missions_settled(*store_, ws_, "qst_c", clock_));
  mission("qst_b", "B", QuestStatus::Blocked);
  EXPECT_FALSE(campaign_missions_settled(*store_, ws_, "qst_c", clock_));
}

TEST_F(ConductorQueries, OnlyAClaimNoRunCanBeWorkingMayBeTaken) {
  // A live claim may be taken over only under conductor:qst_c, ses-1-1 or ses-1-2 here; ses-1-3
  // differs by one digit and is refused.
  const ClaimHolders holders{"qst_c", "ses-1-1", {"ses-1-2"}};
  struct Case {
    std::optional<std::string> session;
    std::int64_t expires_in_ms;
    bool taken;
  };
  const Case cases[] = {
      {std::nullopt, 0, true},           {"ses-9-1", 60'000, false},   {"ses-9-1", -1, true},
      {"conductor:qst_c", 60'000, true}, {"conductor:qst_d", 60'000, false}, {"ses-1-1", 60'000, true},
      {"ses-1-2", 60'000, true},         {"ses-1-3", 60'000, false},
  };
  for (const Case& c : cases) {
    Quest q;
    q.id = "qst_a";
    if (c.session) {
      // The clock is fixed, so an offset of -1 is a claim that ran out one millisecond ago when
      // the check reads the time.
      const std::int64_t now = clock_.now_ms();
      q.claim = rpg::MissionClaim{*c.session, "", "", timefmt::rfc3339_ms(now),
                                  timefmt::rfc3339_ms(now + c.expires_in_ms)};
    }
    EXPECT_EQ(claim_may_be_taken(q, holders, clock_), c.taken) << c.session.value_or("none");
  }
}

TEST_F(ConductorQueries, TheRosterLookupMatchesTheIdExactly) {
  agent::roster::Agent a;
  a.id = "agt_ab";
  a.display_name = "Ab";
  agent::roster::Agent b;
  b.id = "agt_a";
  b.display_name = "A";
  // agt_ab is listed first, so a prefix match would return "Ab" here, and would find something for
  // "agt" below.
  EXPECT_EQ(take_agent_by_id({a, b}, "agt_a")->display_name, "A");
  EXPECT_FALSE(take_agent_by_id({a, b}, "agt"));
}

TEST_F(ConductorQueries, TheFingerprintFollowsTheCheckout) {
  git::testing::git_ok(ws_, {"init", "-q"});
  git::testing::git_ok(ws_, {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q",
                             "--allow-empty", "-m", "first"});
  // The pattern also ignores the .gitignore itself, so nothing under .vessarin shows up as a
  // change to the checkout.
  ASSERT_TRUE(fs::write_file_atomic(ws_ / ".vessarin" / ".gitignore", "*\n"));
  const std::string head = git::testing::git_ok(ws_, {"rev-parse", "HEAD"});
  const std::string before = workspace_fingerprint(ws_, clock_);
  // HEAD comes before the bar and the pending changes after it, here none; rev-parse ends its
  // output with a newline, hence the trim.
  EXPECT_EQ(before, std::string(::vessarin::text::trim(head)) + "|");
  EXPECT_EQ(compare_workspace_fingerprint(std::nullopt, ws_, clock_), WorkspaceChange::NoBaseline);
  EXPECT_EQ(compare_workspace_fingerprint(SerialBaseline{"qst_a", before}, ws_, clock_), WorkspaceChange::Unchanged);
  // HEAD stays the same, so an untracked file alone has to be enough to change the fingerprint.
  ASSERT_TRUE(fs::write_file_atomic(ws_ / "notes.txt", "x\n"));
  EXPECT_EQ(compare_workspace_fingerprint(SerialBaseline{"qst_a", before}, ws_, clock_), WorkspaceChange::Changed);
  // Outside a repository both outputs are empty.
  EXPECT_EQ(workspace_fingerprint(dir_.path(), clock_), "|");
}

}  // namespace
}  // namespace vessarin::brain::missions::campaign_test
