// The campaigns with a running mission: read from the quest file at most
// once a second while the same missions run, at once when they change or
// the file is rewritten, and not at all while nothing runs.
#include "campaign_scheduler/live_campaigns.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "brain/rpg/quest_store.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
using brain::rpg::Quest;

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
  std::set<std::string, std::less<>> ask(const std::vector<std::string>& running) {
    return live_campaign_ids(cache, running, root, clock, load);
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
  LiveCampaignCache cache;
};

TEST_F(LiveCampaigns, ReadsOncePerFrameAndEmptiesWhenNothingRuns) {
  EXPECT_EQ(ask({"m1", "m3", "m4", "gone"}), (std::set<std::string, std::less<>>{"c1"}));
  EXPECT_EQ(ask({"m1", "m3", "m4", "gone"}), (std::set<std::string, std::less<>>{"c1"}));
  EXPECT_EQ(loads, 1);
  // The same ids in another order are another list.
  EXPECT_EQ(ask({"m4", "m1", "m3", "gone"}), (std::set<std::string, std::less<>>{"c1"}));
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(ask({}).empty());
  EXPECT_TRUE(cache.mission_ids.empty());
  EXPECT_TRUE(cache.campaign_ids.empty());
  EXPECT_FALSE(cache.computed_at.has_value());
  EXPECT_EQ(loads, 2);
  // No workspace: nothing is read either.
  EXPECT_TRUE(live_campaign_ids(cache, std::vector<std::string>{"m1"}, std::nullopt, clock, load).empty());
  EXPECT_EQ(loads, 2);
}

TEST_F(LiveCampaigns, ARewrittenFileOrASecondRecomputes) {
  EXPECT_EQ(ask({"m1", "m2"}), (std::set<std::string, std::less<>>{"c1", "c2"}));
  quests[1].campaign_id.reset();
  clock.advance_ms(999);
  EXPECT_EQ(ask({"m1", "m2"}).size(), 2u);  // cached: same file, within the second
  // Rewritten within the same second: a new stamp.
  stdfs::last_write_time(brain::rpg::quest_file_path(root),
                         stdfs::last_write_time(brain::rpg::quest_file_path(root)) + std::chrono::seconds(2));
  EXPECT_EQ(ask({"m1", "m2"}), (std::set<std::string, std::less<>>{"c1"}));
  EXPECT_EQ(loads, 2);
  quests[0].campaign_id = "c9";
  clock.advance_ms(1000);
  EXPECT_EQ(ask({"m1", "m2"}), (std::set<std::string, std::less<>>{"c9"}));
  EXPECT_EQ(loads, 3);
}

TEST_F(LiveCampaigns, AMissingFileHasNoStamp) {
  EXPECT_EQ(file_modified_stamp(root / "none.json"), std::nullopt);
  stdfs::remove(brain::rpg::quest_file_path(root));
  EXPECT_EQ(ask({"m1"}).size(), 1u);
  EXPECT_EQ(ask({"m1"}).size(), 1u);
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace vessarin::agent_panel
