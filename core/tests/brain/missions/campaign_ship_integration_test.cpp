// Shipping a campaign in real git: when its last mission is completed,
// advancing after that mission writes the report, marks the campaign ready
// for review and promotes it into the main branch with a merge commit.
#include <gtest/gtest.h>

#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/worktree.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "recall/artifacts.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
namespace campaign_ship_test {

using campaign::Campaign;
using campaign::CampaignState;

// Sets up a repository with a running campaign of two missions, one completed and one still open,
// so that a test can finish the last one itself.
class CampaignShip : public git::worktree::testing::CampaignRepoTest {
 protected:
  void SetUp() override {
    CampaignRepoTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone. Without this
    // check the code below would go on with no usable repository.
    if (IsSkipped() || HasFatalFailure()) return;
    const Campaign c{.id = "qst_c1", .title = "Release", .status = CampaignState::Running, .auto_run = true};
    ASSERT_TRUE(campaign::save_campaigns(repo, {c}, clock, sink));
    rpg::QuestStoreFile file;
    for (const char* id : {"qst_m0", "qst_m1"}) {
      rpg::Quest q;
      q.id = id;
      q.name = id;
      q.campaign_id = "qst_c1";
      q.status = rpg::QuestStatus::Completed;
      file.quests.push_back(q);
    }
    // The loop stored both missions as Completed; the second is put back to Active, which leaves
    // "qst_m1" as the one that holds the campaign open.
    file.quests[1].status = rpg::QuestStatus::Active;
    ASSERT_TRUE(store->save(repo, file));
  }

  // Declared first because the store's initialiser uses it, and the engine's in turn uses the
  // store.
  SystemClock clock;
  std::shared_ptr<rpg::QuestStore> store =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  // The engine works on the same store object as the test; the other mission services stay empty,
  // as shipping doesn't need them here.
  CampaignEngine engine{std::make_shared<MissionEngine>(MissionEngineServices{store, {}, nullptr, nullptr})};
};

TEST_F(CampaignShip, TheLastCompletedMissionShipsItsCampaign) {
  auto made = git::worktree::create_campaign_worktree(repo, "campaign-qst_c1", std::nullopt, clock);
  ASSERT_TRUE(made) << made.error().message;
  // Committed in the integration worktree, not in the main checkout, so the file can reach main
  // only through the promotion.
  git::worktree::testing::commit_file(made->path, "feature.txt", "shipped\n", "campaign work");

  // One mission still open: nothing ships.
  auto early = engine.advance_after_mission(repo, "qst_m0");
  // Nothing to ship is a success that holds no campaign id, so it has to be told apart from an
  // error before the value is read.
  ASSERT_TRUE(early) << early.error().message;
  EXPECT_EQ(*early, std::nullopt);
  EXPECT_EQ(campaign::find_campaign(repo, "qst_c1", clock)->status, CampaignState::Running);

  // The whole file is loaded, changed and saved, which keeps the first mission as it was.
  rpg::QuestStoreFile file = store->load(repo);
  file.quests[1].status = rpg::QuestStatus::Completed;
  ASSERT_TRUE(store->save(repo, file));
  auto shipped = engine.advance_after_mission(repo, "qst_m1");
  ASSERT_TRUE(shipped) << shipped.error().message;
  EXPECT_EQ(*shipped, "qst_c1");

  const Campaign after = campaign::find_campaign(repo, "qst_c1", clock).value();
  // A single call takes the campaign from Running to Done; the ready-for-review stage isn't left
  // for a later call.
  EXPECT_EQ(after.status, CampaignState::Done);
  const std::vector<recall::Artifact> artifacts = recall::load_artifacts(repo);
  ASSERT_EQ(artifacts.size(), 1u);
  // The campaign refers to its report by artifact id, so the two must be written to match.
  EXPECT_EQ(after.report_artifact, artifacts[0].id);
  EXPECT_EQ(artifacts[0].kind, recall::ArtifactKind::Runbook);
  EXPECT_EQ(artifacts[0].tags, (std::vector<std::string>{"campaign-report"}));
  EXPECT_EQ(git_text(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%s"}), "Promote campaign: qst_c1");
  // %P prints the parent hashes with spaces between them. A space therefore means at least two
  // parents, a real merge commit; a fast-forward to the one campaign commit would show none.
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%P"}).find(' ') != std::string::npos, true);
  EXPECT_EQ(git::worktree::testing::read_text(repo / "feature.txt"), "shipped\n");

  // A mission outside any campaign ships nothing.
  EXPECT_EQ(*engine.advance_after_mission(repo, "qst_none"), std::nullopt);
}

}  // namespace campaign_ship_test
}  // namespace vessarin::brain::missions
