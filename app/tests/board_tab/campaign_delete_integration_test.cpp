// Deleting a campaign from the Missions side bar, over a real repository,
// its quest store and campaigns file: the campaign, its missions (jq) and
// its integration worktree (git worktree list) go, the outcome is a line for
// the chat rather than the board's notice, and the board forgets its focus
// on the campaign. Another process holding the brain lock, a campaign
// deleted meanwhile, an id with quotes and control characters and 500
// campaigns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_tab/sidebar_pieces.hpp"
#include "brain/base/layout.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/worktree.hpp"
#include "platform/process.hpp"
#include "support/conductor_fixture.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/peers.hpp"

namespace vessarin::board_tab {
namespace {

namespace bm = brain::missions;
namespace vt = vessarin::testing;
namespace stdfs = std::filesystem;

class CampaignDelete : public app::testing::ConductorRepoTest {
 protected:
  bm::CreatedCampaign create(std::size_t count, const std::string& title = "Two steps") {
    std::vector<bm::CampaignDraftMission> plan;
    for (std::size_t i = 0; i < count; ++i) {
      bm::CampaignDraftMission m;
      m.name = title + " step " + std::to_string(i);
      m.description = "do step " + std::to_string(i);
      plan.push_back(m);
    }
    auto created = bm::CampaignEngine(missions).create_campaign(repo, title, "the goal", plan, false, std::nullopt);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message);
    return created.ok() ? created.value() : bm::CreatedCampaign{};
  }
  std::string run(const std::vector<std::string>& argv) {
    platform::ProcessSpec spec;
    spec.argv = argv;
    spec.cwd = repo;
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : std::string("(failed)");
  }
  stdfs::path quests_file() const { return brain::rpg::quest_file_path(repo); }
  stdfs::path campaigns_file() const { return brain::brain_dir(repo) / brain::campaign::kCampaignsFile; }
  // The board as the side bar shows it: the campaign focused and collapsed,
  // one of its missions selected.
  board::BoardTab focused_board(const std::string& id, const std::vector<std::string>& mission_ids) {
    board::BoardTab board;
    board.loaded_workspace = repo;
    for (const std::string& m : mission_ids) {
      board::Quest q;
      q.id = m;
      q.campaign_id = id;
      board.missions.push_back(q);
    }
    board.pending_campaign_focus = id;
    board.collapsed_campaigns[id] = true;
    board.collapsed_campaigns["qst_other"] = true;
    if (!mission_ids.empty()) board.selected_mission = mission_ids.front();
    return board;
  }
  // One deletion through the side bar's jobs, applied to `board`; the chat
  // lines it left.
  std::vector<SidebarChatLine> delete_through_jobs(board::BoardTab& board, const std::string& id) {
    SidebarJobs jobs(&pool);
    jobs.run([this, id] { return delete_campaign_from_board(*store, repo, id); });
    jobs.wait_idle(&board);
    return jobs.take_chat_lines();
  }
};

TEST_F(CampaignDelete, TheCampaignItsMissionsAndItsWorktreeGoAndTheChatSaysSo) {
  REQUIRE_PEER("jq");
  const bm::CreatedCampaign kept = create(1, "Kept");
  const bm::CreatedCampaign gone = create(2);
  ASSERT_EQ(gone.mission_ids.size(), 2u);
  const stdfs::path main_root = git::worktree::main_worktree_root(repo, clock);
  ASSERT_TRUE(git::worktree::create_campaign_worktree(main_root, "campaign-" + gone.campaign.id, std::nullopt, clock));
  ASSERT_NE(run({"git", "worktree", "list"}).find("campaign-"), std::string::npos);

  board::BoardTab board = focused_board(gone.campaign.id, gone.mission_ids);
  const std::vector<SidebarChatLine> lines = delete_through_jobs(board, gone.campaign.id);
  EXPECT_EQ(lines, (std::vector<SidebarChatLine>{
                       {"Deleted the campaign and its 2 mission(s) from the board. Worktree tidy: removed 1 campaign "
                        "worktree(s).",
                        false}}));
  // Not on the board's own line; the board rebuilds and forgets the campaign.
  EXPECT_EQ(board.notice, std::nullopt);
  EXPECT_EQ(board.error, std::nullopt);
  EXPECT_FALSE(board.loaded_workspace);
  EXPECT_EQ(board.pending_campaign_focus, std::nullopt);
  EXPECT_FALSE(board.collapsed_campaigns.contains(gone.campaign.id));
  EXPECT_TRUE(board.collapsed_campaigns.contains("qst_other"));
  EXPECT_EQ(board.selected_mission, std::nullopt);

  EXPECT_EQ(run({"jq", "-c", "[.quests[] | .campaign_id // .campaignId]", quests_file().string()}),
            "[\"" + kept.campaign.id + "\"]\n");
  EXPECT_EQ(run({"jq", "-c", "[.. | objects | select(has(\"goal\")) | .id]", campaigns_file().string()}),
            "[\"" + kept.campaign.id + "\"]\n");
  EXPECT_EQ(run({"git", "worktree", "list"}).find("campaign-"), std::string::npos);

  // Without worktrees the line has no tidy part.
  board::BoardTab other = focused_board(kept.campaign.id, kept.mission_ids);
  EXPECT_EQ(delete_through_jobs(other, kept.campaign.id),
            (std::vector<SidebarChatLine>{{"Deleted the campaign and its 1 mission(s) from the board.", false}}));
}

TEST_F(CampaignDelete, ARefusedDeletionIsAnErrorLineAndChangesNothing) {
  const bm::CreatedCampaign c = create(2);
  const std::string quests_before = vt::read_text(quests_file());
  const std::string campaigns_before = vt::read_text(campaigns_file());
  struct Case {
    const char* what;
    std::string id;
    bool lock_held;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another process holds the lock", c.campaign.id, true,
       "Couldn't delete the campaign: brain write lock timed out; retry mutation"},
      // Deleted by another process between the click and the job.
      {"gone meanwhile", "qst_deleted_elsewhere", false, "Couldn't delete the campaign: Campaign not found."},
      {"quotes and control characters", "qst_\"x\"\n\t\x01", false, "Couldn't delete the campaign: Campaign not found."},
  };
  for (const Case& k : cases) {
    std::optional<vt::LockHolder> holder;
    if (k.lock_held) {
      holder.emplace(repo);
      ASSERT_TRUE(holder->ready()) << k.what;
    }
    board::BoardTab board = focused_board(k.id, c.mission_ids);
    const std::vector<SidebarChatLine> lines = delete_through_jobs(board, k.id);
    holder.reset();
    EXPECT_EQ(lines, (std::vector<SidebarChatLine>{{k.error, true}})) << k.what;
    EXPECT_EQ(board.notice, std::nullopt) << k.what;
    EXPECT_EQ(board.error, std::nullopt) << k.what;
    EXPECT_EQ(board.pending_campaign_focus, std::optional<std::string>(k.id)) << k.what;
    EXPECT_TRUE(board.collapsed_campaigns.contains(k.id)) << k.what;
    EXPECT_EQ(board.selected_mission, std::optional<std::string>(c.mission_ids.front())) << k.what;
    // Byte for byte as they were.
    EXPECT_EQ(vt::read_text(quests_file()), quests_before) << k.what;
    EXPECT_EQ(vt::read_text(campaigns_file()), campaigns_before) << k.what;
  }
}

TEST_F(CampaignDelete, OneOfFiveHundredCampaignsGoesAndTheRestStay) {
  REQUIRE_PEER("jq");
  std::vector<brain::campaign::Campaign> stored;
  for (int i = 0; i < 500; ++i) {
    brain::campaign::Campaign c;
    c.id = "qst_many" + std::to_string(i);
    c.title = "Campaign " + std::to_string(i);
    stored.push_back(c);
  }
  // An id with quotes and control characters among them.
  stored[250].id = "qst_\"odd\"\t\x01";
  ASSERT_TRUE(brain::campaign::save_campaigns(repo, stored, clock, NoticeSink([](const std::string&) {})));
  board::BoardTab board = focused_board(stored[250].id, {});
  EXPECT_EQ(delete_through_jobs(board, stored[250].id),
            (std::vector<SidebarChatLine>{{"Deleted the campaign and its 0 mission(s) from the board.", false}}));
  EXPECT_EQ(run({"jq", "[.. | objects | select(has(\"title\"))] | length", campaigns_file().string()}), "499\n");
  EXPECT_EQ(run({"jq", "-c", "[.. | objects | select(.id == \"qst_\\\"odd\\\"\\t\\u0001\")] | length",
                 campaigns_file().string()}),
            "0\n");
}

}  // namespace
}  // namespace vessarin::board_tab
