// The review queue's file part on a real repository: a blocked mission of a
// running campaign becomes an item, and a campaign in review whose worktree
// listing (git) blocks never holds the frames: the builds go on without the
// part until the job answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "agent_panel/hosts/review_controls.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "support/conductor_fixture.hpp"
#include "support/held_git.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace rq = review_queue;

class ReviewQueueFiles : public ConductorRepoTest {
 protected:
  void write_campaign(brain::campaign::CampaignState state) {
    brain::campaign::Campaign c;
    c.id = "qst_c1";
    c.title = "Release";
    c.status = state;
    c.created_at = "2026-01-01T00:00:00.000Z";
    const auto path = brain::campaign::campaigns_path(repo);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << brain::campaign::campaign_file_text({c});
  }
  bool has_item(const std::string& id) {
    for (const rq::ReviewItem& item : agent_panel::build_review_queue(panel.review_parts(), repo, now_ += 1.0)) {
      if (item.id == id) return true;
    }
    return false;
  }
  double now_ = 0;
};

TEST_F(ReviewQueueFiles, ABlockedMissionIsAnItem) {
  install_run_services();
  save_missions({"m1"});
  set_status("m1", brain::rpg::QuestStatus::Blocked);
  write_campaign(brain::campaign::CampaignState::Running);
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return has_item("campaign-blocked:qst_c1:m1"); }));
  const auto items = agent_panel::build_review_queue(panel.review_parts(), repo, now_);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].kind, rq::ReviewKind::CampaignStuck);
  EXPECT_EQ(items[0].target, rq::ReviewTarget(rq::target::Mission{"m1"}));
}

TEST_F(ReviewQueueFiles, ABlockingGitHoldsNoFrame) {
  install_run_services();
  panel.services.settings_mirror.agent_handles_campaigns = false;
  write_campaign(brain::campaign::CampaignState::ReadyForReview);
  // A git that waits for the test's word before doing the real work.
  vessarin::testing::HeldGit held(repo.parent_path());
  ASSERT_TRUE(held.ok());
  const vessarin::testing::HeldGitOnPath on_path(held);

  // The job waits on git; builds still answer at once, without the part.
  EXPECT_TRUE(agent_panel::build_review_queue(panel.review_parts(), repo, 0).empty());
  ASSERT_TRUE(panel.review.cache.job_running);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(agent_panel::build_review_queue(panel.review_parts(), repo, 1.0 + i).empty());
  EXPECT_TRUE(panel.review.cache.job_running);
  held.release();
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return has_item("campaign-review:qst_c1"); }));
}

}  // namespace
}  // namespace vessarin::app::testing
