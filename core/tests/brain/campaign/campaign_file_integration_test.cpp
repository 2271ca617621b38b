// The campaigns file on disk: the first save makes the brain folder, reads
// never fail, a file that does not parse is moved aside (the operator told)
// before a save replaces it, the state writer, and the tally of a campaign's
// missions from the quest store.
#include <gtest/gtest.h>

#include <mutex>

#include "brain/base/layout.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "brain/rpg/quest_store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::campaign {
namespace campaign_file_integration_test {

namespace stdfs = std::filesystem;
using vessarin::testing::read_text;
using vessarin::testing::write_text;

// Gives each test a temporary workspace, a manual clock and a sink that records the operator's
// notices. The sink captures this and is declared after the mutex and the list, so it is destroyed
// before the members it uses.
class CampaignFiles : public ::testing::Test {
 protected:
  // Returns a copy taken under the mutex, so a test can inspect the notices while the sink may
  // still add to them. The mutex is mutable because this method is const.
  std::vector<std::string> told() const {
    std::lock_guard lock(mu);
    return notices;
  }
  vessarin::testing::TempDir ws{"vessarin-campaigns"};
  ManualClock clock{1'767'268'800'000};
  mutable std::mutex mu;
  std::vector<std::string> notices;
  NoticeSink sink{[this](const std::string& text) {
    std::lock_guard lock(mu);
    notices.push_back(text);
  }};
};

TEST_F(CampaignFiles, AProjectWithoutTheFileHasNoneAndTheFirstSaveMakesTheBrainFolder) {
  EXPECT_TRUE(load_campaigns(ws.path(), clock).empty());
  EXPECT_EQ(find_campaign(ws.path(), "qst_a", clock), std::nullopt);
  // Neither loading nor looking up a campaign may create the folder as a side effect; only the
  // save below does.
  ASSERT_FALSE(stdfs::exists(brain_dir(ws.path())));
  const Campaign first{.id = "qst_a", .title = "First"};
  const Campaign second{.id = "qst_b", .title = "Second"};
  ASSERT_TRUE(save_campaigns(ws.path(), {first, second}, clock, sink));
  EXPECT_TRUE(stdfs::is_regular_file(brain_dir(ws.path()) / "brain.toml"));
  EXPECT_EQ(read_text(campaigns_path(ws.path())), campaign_file_text({first, second}));
  EXPECT_EQ(load_campaigns(ws.path(), clock), (std::vector<Campaign>{first, second}));
  // Neither campaign has a creation time, so newest first can only mean the reverse of the file
  // order: a later record counts as newer.
  EXPECT_EQ(load_campaigns_newest_first(ws.path(), clock), (std::vector<Campaign>{second, first}));
  EXPECT_EQ(find_campaign(ws.path(), "qst_b", clock), second);
  // Ids match exactly. Another case, a space on either side or a mere prefix finds nothing.
  for (const char* near : {"QST_B", " qst_b", "qst_b ", "qst_"}) {
    EXPECT_EQ(find_campaign(ws.path(), near, clock), std::nullopt) << near;
  }
  EXPECT_TRUE(told().empty());
}

TEST_F(CampaignFiles, AnUnparsableFileReadsEmptyAndIsMovedAsideAtTheNextSave) {
  // The record is sound apart from its state, but one unknown state is enough to make the whole
  // file unreadable. That is why the bytes have to be preserved when a save replaces them.
  const std::string damaged = R"({"campaigns": [{"id": "qst_a", "title": "Kept", "status": "archived"}]})";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"an unknown state", damaged},
      {"a state in capitals", R"({"campaigns": [{"id": "qst_a", "title": "T", "status": "RUNNING"}]})"},
      {"not UTF-8", std::string("{\"campaigns\": [{\"id\": \"\xff\", \"title\": \"T\"}]}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass puts damaged bytes over the good file that the previous pass saved.
    write_text(campaigns_path(ws.path()), c.bytes);
    EXPECT_TRUE(load_campaigns(ws.path(), clock).empty());
    // Reading moves nothing.
    EXPECT_EQ(read_text(campaigns_path(ws.path())), c.bytes);

    // The name of the moved file ends in the clock's milliseconds, so one step per case gives each
    // copy a name of its own.
    clock.advance_ms(1);
    const Campaign fresh{.id = "qst_new", .title = "New"};
    ASSERT_TRUE(save_campaigns(ws.path(), {fresh}, clock, sink));
    const stdfs::path aside =
        campaigns_path(ws.path()).string() + ".corrupt-" + std::to_string(clock.now_ms());
    EXPECT_EQ(read_text(aside), c.bytes);
    EXPECT_EQ(load_campaigns(ws.path(), clock), std::vector<Campaign>{fresh});
    const std::vector<std::string> notes = told();
    ASSERT_FALSE(notes.empty());
    // Notices pile up across the cases, so only the latest can belong to this save.
    EXPECT_NE(notes.back().find("moved aside to " + aside.string()), std::string::npos) << notes.back();
  }
  // A readable file is replaced without a copy or a word.
  const std::size_t before = told().size();
  ASSERT_TRUE(save_campaigns(ws.path(), {}, clock, sink));
  EXPECT_EQ(told().size(), before);
  EXPECT_EQ(read_text(campaigns_path(ws.path())), "{\n  \"campaigns\": []\n}");
}

TEST_F(CampaignFiles, AFileThatCannotBeReadIsNotReplaced) {
  // A folder where the file should be: not damaged content, so nothing is
  // moved and nothing is written.
  stdfs::create_directories(campaigns_path(ws.path()));
  // Unlike a file with bad content, which is moved aside and replaced, a path that cannot be read
  // makes the save itself fail, and what stands there stays in place.
  auto saved = save_campaigns(ws.path(), {Campaign{.id = "q", .title = "T"}}, clock, sink);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(stdfs::is_directory(campaigns_path(ws.path())));
}

TEST_F(CampaignFiles, TheStateWriterSetsTheStateAndReplacesTheReason) {
  ASSERT_TRUE(save_campaigns(ws.path(),
                             {Campaign{.id = "qst_a", .title = "A"},
                              Campaign{.id = "qst_b", .title = "B", .status = CampaignState::Paused,
                                       .paused_reason = "waiting"}},
                             clock, sink));
  ASSERT_TRUE(set_campaign_status(ws.path(), "qst_a", CampaignState::Promoting, std::string("in flight"), clock, sink));
  // Passing nullopt clears the stored reason, so "waiting" does not outlive the pause it
  // explained.
  ASSERT_TRUE(set_campaign_status(ws.path(), "qst_b", CampaignState::Running, std::nullopt, clock, sink));
  const std::vector<Campaign> after = load_campaigns(ws.path(), clock);
  EXPECT_EQ(after[0].status, CampaignState::Promoting);
  EXPECT_EQ(after[0].paused_reason, "in flight");
  EXPECT_EQ(after[1].status, CampaignState::Running);
  EXPECT_EQ(after[1].paused_reason, std::nullopt);
  // The writer matches ids by exact case too, and an unknown id is an error; no record is made for
  // it.
  auto missing = set_campaign_status(ws.path(), "QST_A", CampaignState::Done, std::nullopt, clock, sink);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Campaign not found.");
}

TEST_F(CampaignFiles, TheTallyCountsTheCampaignsMissionsByStatus) {
  rpg::QuestStore store(rpg::real_quest_files(clock), clock, sink);
  rpg::QuestStoreFile file;
  // Builds a quest with only the fields the tally depends on, plus a name that repeats the id.
  auto mission = [](std::string id, rpg::QuestStatus status, std::optional<std::string> campaign) {
    rpg::Quest q;
    q.id = std::move(id);
    q.name = q.id;
    q.status = status;
    q.campaign_id = std::move(campaign);
    return q;
  };
  file.quests = {mission("m1", rpg::QuestStatus::Completed, "qst_c"),
                 mission("m2", rpg::QuestStatus::Failed, "qst_c"),
                 mission("m3", rpg::QuestStatus::Blocked, "qst_c"),
                 mission("m4", rpg::QuestStatus::Active, "qst_c"),
                 mission("m5", rpg::QuestStatus::Completed, "qst_c"),
                 mission("m6", rpg::QuestStatus::Completed, "qst_other"),
                 mission("m7", rpg::QuestStatus::Completed, std::nullopt),
                 mission("m8", rpg::QuestStatus::Active, "QST_C")};
  // Index 4 is m5. Archiving it must not take it out of the tally, so it still counts as
  // completed.
  file.quests[4].archived = true;
  ASSERT_TRUE(store.save(ws.path(), file));
  // m1 to m5 count: two completed, one failed, one blocked and one active make 5. m6 belongs to
  // another campaign, m7 to none, and m8 differs in the case of its id.
  EXPECT_EQ(tally_campaign_missions(store, ws.path(), "qst_c"),
            (CampaignMissionTally{.total = 5, .completed = 2, .failed = 1, .blocked = 1, .active = 1}));
  // A campaign without missions gives a default tally, not an error.
  EXPECT_EQ(tally_campaign_missions(store, ws.path(), "qst_none"), CampaignMissionTally{});
}

}  // namespace campaign_file_integration_test
}  // namespace vessarin::brain::campaign
