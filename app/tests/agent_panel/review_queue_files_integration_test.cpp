// The review queue's file part on a real repository: a blocked mission of a
// running campaign becomes an item, and a campaign in review whose worktree
// listing (git) blocks never holds the frames: the builds go on without the
// part until the job answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "agent_panel/review_controls.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "support/conductor_fixture.hpp"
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
    for (const rq::ReviewItem& item : agent_panel::build_review_queue(panel, repo, now_ += 1.0)) {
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
  const auto items = agent_panel::build_review_queue(panel, repo, now_);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].kind, rq::ReviewKind::CampaignStuck);
  EXPECT_EQ(items[0].target, rq::ReviewTarget(rq::target::Mission{"m1"}));
}

TEST_F(ReviewQueueFiles, ABlockingGitHoldsNoFrame) {
  install_run_services();
  panel.services.settings_mirror.agent_handles_campaigns = false;
  write_campaign(brain::campaign::CampaignState::ReadyForReview);
  // A git that waits for the test's word before doing the real work.
  const std::filesystem::path bin = repo.parent_path() / "slow-bin";
  const std::filesystem::path gate = repo.parent_path() / "release-git";
  std::filesystem::create_directories(bin);
  const char* path_env = std::getenv("PATH");
  const std::string old_path = path_env ? path_env : "";
  std::string real_git;
  for (std::size_t at = 0; at <= old_path.size();) {
    const std::size_t end = std::min(old_path.find(':', at), old_path.size());
    const std::filesystem::path candidate = std::filesystem::path(old_path.substr(at, end - at)) / "git";
    if (real_git.empty() && std::filesystem::exists(candidate)) real_git = candidate.string();
    at = end + 1;
  }
  ASSERT_FALSE(real_git.empty());
  {
    std::ofstream script(bin / "git");
    script << "#!/bin/sh\nwhile [ ! -e '" << gate.string() << "' ]; do sleep 0.02; done\nexec '" << real_git
           << "' \"$@\"\n";
  }
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  struct Restore {
    std::string path;
    std::filesystem::path gate;
    ~Restore() {
      std::ofstream(gate) << "go";
      setenv("PATH", path.c_str(), 1);
    }
  } restore{old_path, gate};

  // The job waits on git; builds still answer at once, without the part.
  EXPECT_TRUE(agent_panel::build_review_queue(panel, repo, 0).empty());
  ASSERT_TRUE(panel.review.cache.job_running);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(agent_panel::build_review_queue(panel, repo, 1.0 + i).empty());
  EXPECT_TRUE(panel.review.cache.job_running);
  std::ofstream(gate) << "go";
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return has_item("campaign-review:qst_c1"); }));
}

}  // namespace
}  // namespace vessarin::app::testing
