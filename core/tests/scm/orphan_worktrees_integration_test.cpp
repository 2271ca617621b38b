// Source Control's leftover worktree scan and removal over real git
// worktrees and a real campaign file: an integration worktree is listed once
// its campaign is done, aborted or gone, never while it runs (nor its
// mission branches), a feature branch never; a campaign file that exists
// but does not parse, or cannot be looked at, lists nothing; the label; a removal of a hand-deleted
// folder still prunes git's record; a refused removal gives git's error.
#include "scm/orphan_worktrees.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "brain/campaign/campaign_file.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "support/files.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::scm {
namespace {

using brain::campaign::Campaign;
using brain::campaign::CampaignState;

class OrphanScan : public git::worktree::testing::CampaignRepoTest {
 protected:
  void write_campaigns(const std::vector<std::pair<std::string, CampaignState>>& states) {
    std::vector<Campaign> campaigns;
    for (const auto& [id, state] : states) {
      Campaign c;
      c.id = id;
      c.title = id;
      c.status = state;
      campaigns.push_back(std::move(c));
    }
    vessarin::testing::write_text(brain::campaign::campaigns_path(repo), brain::campaign::campaign_file_text(campaigns));
  }
  void create(std::string_view name) {
    auto made = git::worktree::create_campaign_worktree(repo, name, std::nullopt, clock);
    ASSERT_TRUE(made) << name << ": " << (made ? "" : made.error().message);
  }
  std::vector<std::string> scanned_branches() {
    std::vector<std::string> out;
    for (const OrphanWorktree& o : scan_orphan_worktrees(repo, clock)) out.push_back(o.branch);
    return out;
  }
  ManualClock clock{1'767'268'800'000};
};

TEST_F(OrphanScan, ACampaignsWorktreeIsListedOnceItIsNoLongerLive) {
  ASSERT_NO_FATAL_FAILURE(create("campaign-qst_42"));
  ASSERT_NO_FATAL_FAILURE(create("campaign-qst_42-fix"));
  ASSERT_NO_FATAL_FAILURE(create("campaign-qst_7"));
  git_ok(repo, {"worktree", "add", "-q", "-b", "feature/x", (tmp.path() / "feature").string()});

  write_campaigns({{"qst_42", CampaignState::Running}, {"qst_7", CampaignState::Paused}});
  EXPECT_TRUE(scanned_branches().empty()) << "live campaigns and their mission branches are never offered";

  write_campaigns({{"qst_42", CampaignState::Done}, {"qst_7", CampaignState::Paused}});
  EXPECT_EQ(scanned_branches(),
            (std::vector<std::string>{"halvicor/campaign-qst-42", "halvicor/campaign-qst-42-fix"}));

  // Campaign 7 has left the file: its worktree is a leftover too.
  write_campaigns({{"qst_42", CampaignState::Aborted}});
  const std::vector<OrphanWorktree> all = scan_orphan_worktrees(repo, clock);
  ASSERT_EQ(all.size(), 3u);
  for (const OrphanWorktree& o : all) EXPECT_EQ(o.branch.find("feature"), std::string::npos);
  const auto seven = std::find_if(all.begin(), all.end(), [](const OrphanWorktree& o) {
    return o.branch == "halvicor/campaign-qst-7";
  });
  ASSERT_NE(seven, all.end());
  EXPECT_EQ(seven->campaign_suffix, "qst-7");
  EXPECT_EQ(orphan_worktree_label(*seven), seven->path.filename().string() + " \xc2\xb7 qst-7");
}

TEST_F(OrphanScan, ACampaignFileThatDoesNotParseListsNothing) {
  ASSERT_NO_FATAL_FAILURE(create("campaign-qst_42"));
  write_campaigns({{"qst_42", CampaignState::Running}});
  const std::string whole = vessarin::testing::read_text(brain::campaign::campaigns_path(repo));
  vessarin::testing::write_text(brain::campaign::campaigns_path(repo), whole.substr(0, whole.size() / 2));
  EXPECT_TRUE(scanned_branches().empty()) << "a damaged file is not \"no live campaign\"";
  // No file at all: no campaign is live.
  stdfs::remove(brain::campaign::campaigns_path(repo));
  EXPECT_EQ(scanned_branches(), std::vector<std::string>{"halvicor/campaign-qst-42"});
}

// Only a campaign file that is not there means no live campaign: one that
// cannot be reached is not, and a running campaign's worktree is never a
// leftover because of it.
TEST_F(OrphanScan, ACampaignFileThatCannotBeReachedListsNothingUntilItIsReallyGone) {
  RUN_AS_UNPRIVILEGED_USER();
  ASSERT_NO_FATAL_FAILURE(create("campaign-qst_42"));
  const stdfs::path file = brain::campaign::campaigns_path(repo);
  const stdfs::path brain_dir = file.parent_path();
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::function<void()> mend;  // leaves no campaign file
  };
  const std::vector<Case> cases = {
      {"the brain folder closed",
       [&] { ASSERT_EQ(::chmod(brain_dir.c_str(), 0), 0); },
       [&] {
         ::chmod(brain_dir.c_str(), 0755);
         stdfs::remove(file);
       }},
      {"a link to nothing",
       [&] {
         stdfs::remove(file);
         stdfs::create_symlink(brain_dir / "nowhere.json", file);
       },
       [&] { stdfs::remove(file); }},
      {"a folder", [&] {
         stdfs::remove(file);
         stdfs::create_directory(file);
       },
       [&] { stdfs::remove(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_campaigns({{"qst_42", CampaignState::Running}});
    ASSERT_TRUE(scanned_branches().empty());
    ASSERT_NO_FATAL_FAILURE(c.spoil());
    auto loaded = brain::campaign::load_campaigns_newest_first_checked(repo, clock);
    EXPECT_FALSE(loaded) << "taken for no campaigns";
    EXPECT_TRUE(scanned_branches().empty()) << "a live campaign's worktree offered for removal";
    c.mend();
    EXPECT_EQ(scanned_branches(), std::vector<std::string>{"halvicor/campaign-qst-42"});
  }
}

TEST_F(OrphanScan, TheBareCampaignBranchShowsItsBranchAndRemovalPrunesAHandDeletedFolder) {
  git_ok(repo, {"worktree", "add", "-q", "-b", "halvicor/campaign-", (tmp.path() / "bare").string()});
  const std::vector<OrphanWorktree> found = scan_orphan_worktrees(repo, clock);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].campaign_suffix);
  EXPECT_EQ(orphan_worktree_label(found[0]), "bare \xc2\xb7 halvicor/campaign-");

  stdfs::remove_all(found[0].path);
  EXPECT_TRUE(remove_orphan_worktree(repo, found[0], clock)) << "git's record of a deleted folder is pruned";
  EXPECT_TRUE(scan_orphan_worktrees(repo, clock).empty());
}

TEST_F(OrphanScan, ARemovalGitRefusesGivesItsError) {
  OrphanWorktree stranger{tmp.path() / "not-a-worktree", "halvicor/campaign-qst-none", std::string("qst-none")};
  stdfs::create_directories(stranger.path);
  const Status removed = remove_orphan_worktree(repo, stranger, clock);
  ASSERT_FALSE(removed);
  EXPECT_FALSE(removed.error().message.empty());
}

}  // namespace
}  // namespace vessarin::scm
