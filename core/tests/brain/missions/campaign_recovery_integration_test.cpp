// Campaign recovery at a project's open over real campaign and quest files:
// the relaunch's flag is cleared on every campaign, and only the one armed,
// self-running, live campaign with open and unblocked work is resumed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brain/missions/campaign_fixture.hpp"
#include "brain/missions/campaign_recovery.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"

namespace vessarin::brain::missions::campaign_test {
namespace {

// Runs recovery against campaign and quest files on disk and judges it by its return value and by
// what the files hold afterwards. Most tests store a campaign that would be resumed and then
// change the one thing under test, such as its status, a second armed campaign or a lock held
// elsewhere. A failed mission serves as the marker: a resume makes it Active again, so one that is
// still Failed shows that nothing was reopened.
class CampaignRecovery : public CampaignFixture {
 protected:
  // The defaults describe a campaign that recovery would resume if its status and missions allow
  // it, so a test only spells out what differs.
  Campaign armed(std::string id, CampaignState status, bool auto_run = true, bool pending = true) {
    Campaign c;
    c.id = std::move(id);
    c.title = "Campaign " + c.id;
    c.goal = "ship it";
    c.status = status;
    c.auto_run = auto_run;
    c.restart_resume_pending = pending;
    c.created_at = timefmt::rfc3339_ms(clock_.now_ms());
    return c;
  }
  std::optional<std::string> recover() { return recover_campaigns_at_open(shared_, ws_); }
  // Loads the file again on every call, so it reports what recovery really stored.
  bool any_pending() {
    for (const Campaign& c : campaign::load_campaigns(ws_, clock_)) {
      if (c.restart_resume_pending) return true;
    }
    return false;
  }
  // value() throws for an unknown id, so a mission that went missing fails the test.
  QuestStatus status_of(std::string_view id) { return missions().find_mission(ws_, id).value().status; }
};

TEST_F(CampaignRecovery, NothingPendingChangesNothing) {
  EXPECT_EQ(recover(), std::nullopt);
  // With no campaign file to begin with, recovery must not create an empty one.
  EXPECT_FALSE(stdfs::exists(ws_ / ".vessarin" / "brain" / "campaigns.json"));

  // Running and self-running but without the pending flag, so the flag alone decides that nothing
  // happens.
  store_campaign(armed("qst_c", CampaignState::Running, true, false));
  mission("qst_m1", "One", QuestStatus::Failed);
  const std::string before = vessarin::testing::read_text(ws_ / ".vessarin" / "brain" / "campaigns.json");
  EXPECT_EQ(recover(), std::nullopt);
  EXPECT_EQ(vessarin::testing::read_text(ws_ / ".vessarin" / "brain" / "campaigns.json"), before);
  EXPECT_EQ(status_of("qst_m1"), QuestStatus::Failed);
}

TEST_F(CampaignRecovery, TheOneArmedRunningCampaignResumesWithItsFailedMissionActiveAgain) {
  store_campaign(armed("qst_c", CampaignState::Running));
  mission("qst_m1", "One", QuestStatus::Completed);
  // Its dependency is completed, so this mission is the open work that makes the campaign worth
  // resuming.
  mission("qst_m2", "Two", QuestStatus::Failed, {"qst_m1"});

  EXPECT_EQ(recover(), std::optional<std::string>("qst_c"));
  EXPECT_EQ(status_of("qst_m2"), QuestStatus::Active);
  // A reopened mission must not stay in an explicit column left from its failure.
  EXPECT_FALSE(missions().find_mission(ws_, "qst_m2").value().column.has_value());
  EXPECT_FALSE(any_pending());
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::Running);
  // Taken once: a second open owes nothing.
  EXPECT_EQ(recover(), std::nullopt);
}

TEST_F(CampaignRecovery, TwoArmedCampaignsAreBothClearedAndNeitherResumed) {
  store_campaign(armed("qst_c", CampaignState::Running));
  store_campaign(armed("qst_d", CampaignState::Running));
  mission("qst_m1", "One", QuestStatus::Failed);
  mission("qst_m2", "Two", QuestStatus::Active, {}, "qst_d");

  // Either campaign would qualify alone. With two, recovery does not choose, but it still clears
  // both flags, so neither is picked up at the next open.
  EXPECT_EQ(recover(), std::nullopt);
  EXPECT_FALSE(any_pending());
  EXPECT_EQ(status_of("qst_m1"), QuestStatus::Failed);
}

// The name becomes part of the test's name, so it may hold only letters and digits; missions lists
// the statuses to create, and none at all is allowed.
struct UnresumedCase {
  const char* name;
  CampaignState status;
  bool auto_run;
  std::vector<QuestStatus> missions;
};

// The fixture is already a gtest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CampaignRecoveryRefusal : public CampaignRecovery, public ::testing::WithParamInterface<UnresumedCase> {};

TEST_P(CampaignRecoveryRefusal, IsClearedButNotResumed) {
  const UnresumedCase& c = GetParam();
  store_campaign(armed("qst_c", c.status, c.auto_run));
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < c.missions.size(); ++i) {
    ids.push_back("qst_m" + std::to_string(i));
    mission(ids.back(), "Mission", c.missions[i]);
  }
  EXPECT_EQ(recover(), std::nullopt);
  EXPECT_FALSE(any_pending());
  // Statuses are compared one by one, since a partial reopen, such as the failed mission beside
  // the blocked one, would be wrong as well.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(status_of(ids[i]), c.missions[i]) << ids[i];
  EXPECT_EQ(campaign_record("qst_c").status, c.status);
}

// Four cases are Running or Paused with missions that rule out a resume or settings that do; the
// last has no missions at all, which counts as no open work.
INSTANTIATE_TEST_SUITE_P(
    Cases, CampaignRecoveryRefusal,
    ::testing::Values(
        UnresumedCase{"Paused", CampaignState::Paused, true, {QuestStatus::Failed}},
        UnresumedCase{"WithoutAutoRun", CampaignState::Running, false, {QuestStatus::Failed}},
        UnresumedCase{"WithABlockedMission", CampaignState::Running, true, {QuestStatus::Failed, QuestStatus::Blocked}},
        UnresumedCase{"AllMissionsCompleted", CampaignState::Running, true,
                      {QuestStatus::Completed, QuestStatus::Completed}},
        UnresumedCase{"WhoseMissionsWereAllDeleted", CampaignState::Planning, true, {}}),
    [](const ::testing::TestParamInfo<UnresumedCase>& info) { return std::string(info.param.name); });

TEST_F(CampaignRecovery, AnotherProcessHoldingTheLockLeavesEverythingAsItWas) {
  store_campaign(armed("qst_c", CampaignState::Running));
  mission("qst_m1", "One", QuestStatus::Failed);
  const std::string before = vessarin::testing::read_text(ws_ / ".vessarin" / "brain" / "campaigns.json");
  {
    // The braces end the holder's life before the files are read again, so the lock is held only
    // while recovery runs.
    vessarin::testing::LockHolder holder(ws_);
    // Recovery must not start until the other process really has the lock, or it could get there
    // first and resume the campaign.
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(recover(), std::nullopt);
  }
  // The pending flag is still in the file too, so a later open can take up the recovery.
  EXPECT_EQ(vessarin::testing::read_text(ws_ / ".vessarin" / "brain" / "campaigns.json"), before);
  EXPECT_EQ(status_of("qst_m1"), QuestStatus::Failed);
}

TEST_F(CampaignRecovery, AnUnparsableCampaignFileResumesNothingAndStaysForTheOperator) {
  const stdfs::path file = ws_ / ".vessarin" / "brain" / "campaigns.json";
  // Nothing has been stored yet in this test, so the directory for the broken file is made by
  // hand.
  stdfs::create_directories(file.parent_path());
  vessarin::testing::write_text(file, "{\"campaigns\": [ not json");
  EXPECT_EQ(recover(), std::nullopt);
  // The text must survive exactly; saving after a failed parse would replace it with an empty
  // list.
  EXPECT_EQ(vessarin::testing::read_text(file), "{\"campaigns\": [ not json");
}

}  // namespace
}  // namespace vessarin::brain::missions::campaign_test
