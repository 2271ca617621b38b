// The campaigns with a running mission: worked out by a pool job (here
// queued and run by the test), asked again at once when the running
// missions change and a second after the last ask otherwise, the job
// reading the quest file again only when its stamp moved; an answer for
// earlier missions is dropped; nothing is asked while nothing runs.
#include "campaign_scheduler/live_campaigns.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "brain/rpg/quest_store.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
using brain::rpg::Quest;
using Ids = std::set<std::string, std::less<>>;

Quest lc_mission(const char* id, std::optional<std::string> campaign) {
  Quest q;
  q.id = id;
  q.campaign_id = std::move(campaign);
  return q;
}

class LiveCampaigns : public ::testing::Test {
 protected:
  LiveCampaigns() {
    stdfs::create_directories(brain::rpg::quest_file_path(root).parent_path());
    touch();
  }
  void touch() { std::ofstream(brain::rpg::quest_file_path(root)) << "[]" << ++writes; }
  Ids ask(const std::vector<std::string>& running) { return live_campaign_ids(cache, running, root, clock, load, post); }
  // Runs the queued jobs, oldest first (or in the order given).
  void run_jobs() {
    for (std::function<void()>& job : std::exchange(jobs, {})) job();
  }
  // Asks, lets the job answer, and takes the answer.
  Ids answered(const std::vector<std::string>& running) {
    (void)ask(running);
    run_jobs();
    return ask(running);
  }

  testing::TempDir dir{"live-campaigns"};
  stdfs::path root = dir.path();
  testing::SteppedClock clock{0};
  int writes = 0;
  int loads = 0;
  std::vector<Quest> quests = {lc_mission("m1", "c1"), lc_mission("m2", "c2"), lc_mission("m3", std::nullopt),
                               lc_mission("m4", "c1")};
  QuestLoader load = [this](const stdfs::path&) {
    ++loads;
    return quests;
  };
  std::vector<std::function<void()>> jobs;
  LiveCampaignPoster post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  LiveCampaignCache cache;
};

TEST_F(LiveCampaigns, AJobAnswersOnceAndNothingIsAskedWhileNothingRuns) {
  EXPECT_TRUE(ask({"m1", "m3", "m4", "gone"}).empty()) << "nothing known before the job answers";
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_EQ(loads, 0) << "the frame reads nothing";
  EXPECT_TRUE(ask({"m1", "m3", "m4", "gone"}).empty());
  EXPECT_EQ(jobs.size(), 1u) << "one ask while it runs";
  run_jobs();
  EXPECT_EQ(ask({"m1", "m3", "m4", "gone"}), (Ids{"c1"}));
  EXPECT_EQ(ask({"m1", "m3", "m4", "gone"}), (Ids{"c1"}));
  EXPECT_TRUE(jobs.empty()) << "within the second nothing is asked";
  EXPECT_EQ(loads, 1);
  // The same ids in another order are another list: asked at once.
  EXPECT_EQ(answered({"m4", "m1", "m3", "gone"}), (Ids{"c1"}));
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(ask({}).empty());
  EXPECT_TRUE(cache.mission_ids.empty());
  EXPECT_TRUE(cache.campaign_ids.empty());
  EXPECT_FALSE(cache.asked_at.has_value());
  // No workspace: nothing is asked either.
  EXPECT_TRUE(live_campaign_ids(cache, std::vector<std::string>{"m1"}, std::nullopt, clock, load, post).empty());
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(loads, 2);
}

TEST_F(LiveCampaigns, ASecondAsksAgainAndOnlyAMovedStampIsRead) {
  EXPECT_EQ(answered({"m1", "m2"}), (Ids{"c1", "c2"}));
  quests[1].campaign_id.reset();
  clock.advance_ms(999);
  EXPECT_EQ(ask({"m1", "m2"}).size(), 2u);
  EXPECT_TRUE(jobs.empty()) << "within the second";
  clock.advance_ms(1);
  EXPECT_EQ(answered({"m1", "m2"}).size(), 2u) << "the same stamp: the answer stands";
  EXPECT_EQ(loads, 1);
  // Rewritten within the same second: a new stamp, read at the next ask.
  stdfs::last_write_time(brain::rpg::quest_file_path(root),
                         stdfs::last_write_time(brain::rpg::quest_file_path(root)) + std::chrono::seconds(2));
  clock.advance_ms(1000);
  EXPECT_EQ(answered({"m1", "m2"}), (Ids{"c1"}));
  EXPECT_EQ(loads, 2);
}

TEST_F(LiveCampaigns, AnAnswerForEarlierMissionsIsDropped) {
  (void)ask({"m1"});
  (void)ask({"m2"});
  ASSERT_EQ(jobs.size(), 2u) << "changed missions ask at once";
  jobs[1]();
  jobs[0]();
  jobs.clear();
  EXPECT_EQ(ask({"m2"}), (Ids{"c2"})) << "only the last ask's answer counts";
  // A job answering after nothing runs any more is dropped too.
  clock.advance_ms(1000);
  (void)ask({"m2"});
  EXPECT_TRUE(ask({}).empty());
  run_jobs();
  EXPECT_TRUE(ask({}).empty());
  EXPECT_TRUE(cache.campaign_ids.empty());
}

TEST_F(LiveCampaigns, AMissingFileHasNoStamp) {
  EXPECT_EQ(file_modified_stamp(root / "none.json"), std::nullopt);
  stdfs::remove(brain::rpg::quest_file_path(root));
  EXPECT_EQ(answered({"m1"}).size(), 1u);
  clock.advance_ms(1000);
  EXPECT_EQ(answered({"m1"}).size(), 1u);
  EXPECT_EQ(loads, 1) << "still no file: the answer stands";
}

}  // namespace
}  // namespace vessarin::agent_panel
