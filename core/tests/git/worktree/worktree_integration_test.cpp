// Campaign worktrees in real git: the main root, creation (twice, on an
// existing branch, past a stale folder), listing, removal with the branch
// and the worktree's own build cache, tidying, orphans, and a missing git.
#include <gtest/gtest.h>

#include "git/base/git_runner.hpp"
#include "git/worktree/worktree.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "shell/build_isolation.hpp"
#include "util/time.hpp"

namespace vessarin::git::worktree {
namespace worktree_integration_test {

using testing::commit_file;
using testing::read_text;
using testing::write_text;

// Each test starts from a fresh repository and works on worktrees through these helpers. They
// report a failure without ending the test, so a later check may fail as a result of an earlier
// one.
class Worktrees : public testing::CampaignRepoTest {
 protected:
  CampaignWorktree create(std::string_view name, const std::optional<std::string>& base = std::nullopt) {
    auto made = create_campaign_worktree(repo, name, base, clock);
    EXPECT_TRUE(made) << name << ": " << (made ? "" : made.error().message);
    // Returns an empty worktree after a failure, because reading the value of a failed result is
    // not allowed.
    return made ? *made : CampaignWorktree{};
  }
  std::vector<std::string> listed_branches() {
    std::vector<std::string> out;
    const auto listed = list_campaign_worktrees(repo, clock);
    EXPECT_TRUE(listed);
    // The conditional makes a vector of its own in either case, which lives until the loop ends.
    for (const CampaignWorktree& w : listed ? *listed : std::vector<CampaignWorktree>{}) out.push_back(w.branch);
    return out;
  }
  // Stands still until a test advances it, so names that contain the time can be worked out
  // exactly.
  ManualClock clock{1'767'268'800'000};
};

TEST_F(Worktrees, TheMainRootIsFoundFromASubfolderAndFromAWorktree) {
  stdfs::create_directories(repo / "src" / "deep");
  EXPECT_EQ(main_worktree_root(repo / "src" / "deep", clock), repo);
  const CampaignWorktree integration = create("campaign-qst_A");
  // From inside a linked worktree the answer is the primary checkout, not the worktree's own top
  // folder.
  EXPECT_EQ(main_worktree_root(integration.path, clock), repo);
  // Outside any repository the folder itself.
  stdfs::create_directories(tmp.path() / "plain");
  EXPECT_EQ(main_worktree_root(tmp.path() / "plain", clock), tmp.path() / "plain");
}

TEST_F(Worktrees, CreatingTwiceReturnsTheFirstAndMissionsStartFromTheIntegrationBranch) {
  const std::string first_commit = git_text(repo, {"rev-parse", "HEAD"});
  const CampaignWorktree integration = create("campaign-qst_A");
  // The folder and the branch share one slug: letters become lower case and the underscore a
  // hyphen, so "campaign-qst_A" gives "campaign-qst-a".
  EXPECT_EQ(integration.path, repo / ".vessarin" / "worktrees" / "campaign-qst-a");
  EXPECT_EQ(integration.branch, "halvicor/campaign-qst-a");
  EXPECT_EQ(git_text(integration.path, {"rev-parse", "HEAD"}), first_commit);
  // Moves the integration branch past main, so that the checks below can tell which of the two a
  // worktree started from.
  commit_file(integration.path, "plan.md", "plan\n", "integration work");
  const std::string integration_tip = git_text(integration.path, {"rev-parse", "HEAD"});

  // The same name with another base: the first worktree, untouched.
  EXPECT_EQ(create("campaign-qst_A", std::string("HEAD")), integration);
  // Applying the new base would have put the worktree back on the first commit and lost the work
  // from the branch.
  EXPECT_EQ(git_text(integration.path, {"rev-parse", "HEAD"}), integration_tip);

  const CampaignWorktree mission = create("qst_m1-Write the docs", integration.branch);
  EXPECT_EQ(mission.branch, "halvicor/qst-m1-write-the-docs");
  EXPECT_EQ(git_text(mission.path, {"rev-parse", "HEAD"}), integration_tip);
  // The primary checkout is not part of the list, though git counts it among the worktrees.
  EXPECT_EQ(listed_branches(), (std::vector<std::string>{"halvicor/campaign-qst-a", "halvicor/qst-m1-write-the-docs"}));
  EXPECT_EQ(find_campaign_worktree(repo, "campaign-qst_A", clock), integration);
  EXPECT_EQ(find_campaign_worktree(repo, "campaign-qst_B", clock), std::nullopt);

  // Names in Unicode and over 48 characters become their slugs.
  const CampaignWorktree unicode = create("\u65e5\u672c\u8a9e");
  // No character of this name can go into a slug, so a fixed word takes its place and the branch
  // name does not end up empty.
  EXPECT_EQ(unicode.branch, "halvicor/mission");
  const CampaignWorktree long_one = create("dispatch-" + std::string(80, 'x'));
  // "dispatch-" is 9 characters long, so 39 of the 80 "x" fit within the limit of 48.
  EXPECT_EQ(long_one.path.filename().string(), "dispatch-" + std::string(39, 'x'));
  EXPECT_TRUE(stdfs::is_regular_file(long_one.path / "README.md"));
}

TEST_F(Worktrees, AnExistingBranchIsCheckedOutAndTheBaseIgnored) {
  git_ok(repo, {"branch", "halvicor/chat-1"});
  const std::string at = git_text(repo, {"rev-parse", "HEAD"});
  // Main moves on after the branch was made, so HEAD as a base would give another commit than the
  // branch's own.
  commit_file(repo, "later.txt", "later\n", "later");
  const CampaignWorktree chat = create("chat-1", std::string("HEAD"));
  EXPECT_EQ(chat.branch, "halvicor/chat-1");
  EXPECT_EQ(git_text(chat.path, {"rev-parse", "HEAD"}), at);
}

TEST_F(Worktrees, AStaleFolderInTheWayIsMovedAsideIntactNeverDeleted) {
  const stdfs::path worktrees = repo / ".vessarin" / "worktrees";
  // A plain folder with a file in it, unknown to git, lies where the worktree has to go.
  write_text(worktrees / "chat-2" / "notes.txt", "uncommitted work\n");
  const CampaignWorktree chat = create("chat-2");
  EXPECT_TRUE(stdfs::is_regular_file(chat.path / "README.md"));
  // The name aside is the slug, a hyphen and the clock's time in milliseconds.
  const stdfs::path aside = worktrees / ".stale" / ("chat-2-" + std::to_string(clock.now_ms()));
  EXPECT_EQ(read_text(aside / "notes.txt"), "uncommitted work\n");

  // A link in the way is moved as a link; what it points to is not touched.
  write_text(tmp.path() / "elsewhere" / "keep.txt", "keep\n");
  stdfs::create_directory_symlink(tmp.path() / "elsewhere", worktrees / "chat-3");
  clock.advance_ms(5);
  const CampaignWorktree linked = create("chat-3");
  EXPECT_FALSE(stdfs::is_symlink(linked.path));
  const stdfs::path link_aside = worktrees / ".stale" / ("chat-3-" + std::to_string(clock.now_ms()));
  EXPECT_TRUE(stdfs::is_symlink(link_aside));
  EXPECT_EQ(read_text(tmp.path() / "elsewhere" / "keep.txt"), "keep\n");
  // Had the checkout gone through the link, the project's files would have landed in the folder it
  // points to.
  EXPECT_FALSE(stdfs::exists(tmp.path() / "elsewhere" / "README.md"));
}

TEST_F(Worktrees, RemovalTakesTheBranchAndTheWorktreesOwnBuildCacheOnly) {
  const CampaignWorktree mission = create("qst_m1-fix");
  const CampaignWorktree shared_name = create("ccache");
  const stdfs::path state = repo / ".vessarin";
  // The build cache is found by the name of the worktree's folder. One file of 1500 bytes makes
  // the reclaimed size in the message exact.
  write_text(state / "swarm-targets" / "qst-m1-fix" / "obj" / "a.o", std::string(1500, 'o'));
  write_text(state / "swarm-targets" / "ccache" / "stats", "shared\n");
  // A link to the worktree would point to nothing once the worktree is gone, so removal has to
  // take it as well.
  stdfs::create_directory_symlink(mission.path, state / "cargo-src");

  ASSERT_TRUE(remove_worktree(repo, mission, sink, clock));
  EXPECT_FALSE(stdfs::exists(mission.path));
  EXPECT_FALSE(branch_exists(mission.branch));
  EXPECT_FALSE(stdfs::exists(state / "swarm-targets" / "qst-m1-fix"));
  // symlink_status looks at the link itself. A plain exists follows it and would answer false for
  // a dangling link, which would hide one left behind.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(state / "cargo-src")));
  EXPECT_EQ(told(), std::vector<std::string>{"reclaimed " + shell::format_bytes(1500) +
                                             " from the finished mission's build cache (" +
                                             (state / "swarm-targets" / "qst-m1-fix").string() + ")"});

  // A worktree named like the shared cache never takes the shared cache.
  stdfs::create_directories(repo / "sub");
  // Starts from a subfolder, and the worktree is still found and removed from the primary
  // checkout.
  ASSERT_TRUE(remove_campaign_worktree(repo / "sub", shared_name, sink, clock));
  EXPECT_EQ(read_text(state / "swarm-targets" / "ccache" / "stats"), "shared\n");
  EXPECT_TRUE(listed_branches().empty());

  // git's refusal is the error, and nothing else is done.
  auto again = remove_worktree(repo, mission, sink, clock);
  ASSERT_FALSE(again);
  // A second removal reports git's message rather than passing as done, so callers must expect an
  // error for a worktree that is already gone.
  EXPECT_NE(again.error().message.find("is not a working tree"), std::string::npos) << again.error().message;
}

TEST_F(Worktrees, TidyRemovesACampaignsWorktreesAndOrphansAreTheFinishedCampaigns) {
  // Two campaigns, two missions that will be tidied with qst_T, one mission that will not, and a
  // chat.
  for (std::string_view name :
       {"campaign-qst_T", "qst_m1-Write docs", "qst_m2-Tests", "campaign-qst_U", "qst_m9-Other", "chat-1"}) {
    create(name);
  }
  // Orphans: integration worktrees of campaigns not live; never missions or chats.
  const std::vector<OrphanCampaignWorktree> orphans = list_orphan_campaign_worktrees(repo, {"qst_U"}, clock);
  // Live campaigns are passed by id and compared as slugs: "qst_U" covers the branch that ends in
  // "qst-u", which leaves only the one of qst_T.
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].branch, "halvicor/campaign-qst-t");
  EXPECT_EQ(orphans[0].campaign_suffix, "qst-t");
  EXPECT_EQ(list_orphan_campaign_worktrees(repo, {"qst_T", "qst_U"}, clock).size(), 0u);
  // A branch of exactly "halvicor/campaign-" is an orphan without a suffix.
  git_ok(repo, {"worktree", "add", "-q", "-b", "halvicor/campaign-", (tmp.path() / "bare-campaign").string()});
  const auto with_bare = list_orphan_campaign_worktrees(repo, {"qst_T", "qst_U"}, clock);
  ASSERT_EQ(with_bare.size(), 1u);
  EXPECT_EQ(with_bare[0].campaign_suffix, std::nullopt);

  // Missions are given by id alone, and "qst_m1" finds "qst-m1-write-docs" by the start of its
  // slug.
  const TidyReport report = tidy_campaign_worktrees(repo, "qst_T", {"qst_m1", "qst_m2"}, sink, clock);
  const stdfs::path worktrees = repo / ".vessarin" / "worktrees";
  EXPECT_EQ(report.removed,
            (std::vector<std::string>{(worktrees / "campaign-qst-t").string() + " (halvicor/campaign-qst-t)",
                                      (worktrees / "qst-m1-write-docs").string() + " (halvicor/qst-m1-write-docs)",
                                      (worktrees / "qst-m2-tests").string() + " (halvicor/qst-m2-tests)"}));
  EXPECT_TRUE(report.failures.empty());
  // What belongs to the other campaign, the chat and the mission not named in the call all stay.
  EXPECT_EQ(listed_branches(),
            (std::vector<std::string>{"halvicor/campaign-", "halvicor/campaign-qst-u", "halvicor/chat-1",
                                      "halvicor/qst-m9-other"}));
  // Finding nothing to tidy is no failure: the report is simply empty.
  EXPECT_EQ(tidy_campaign_worktrees(repo, "qst_none", {}, sink, clock), TidyReport{});
}

TEST_F(Worktrees, ABaseThatLooksLikeAnOptionIsRefusedBeforeGitRuns) {
  auto made = create_campaign_worktree(repo, "chat-9", std::string("-b"), clock);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, ErrorKind::InvalidInput);
  // The refusal comes before anything is made, so there is no branch or folder to clean up.
  EXPECT_FALSE(branch_exists("halvicor/chat-9"));
  EXPECT_FALSE(stdfs::exists(repo / ".vessarin" / "worktrees" / "chat-9"));
}

TEST_F(Worktrees, WithoutGitEveryOperationSaysHowToInstallIt) {
  // Comes after the set-up, which itself needs git to make the repository.
  git::testing::WithoutGitOnPath no_git(tmp.path() / "empty-bin");
  auto listed = list_campaign_worktrees(repo, clock);
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().message.find(std::string(kGitMissingGuidance)), std::string::npos)
      << listed.error().message;
  auto made = create_campaign_worktree(repo, "chat-1", std::nullopt, clock);
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().message.find(std::string(kGitMissingGuidance)), std::string::npos);
  // With no git to ask, the folder passed in is returned, just as for one outside any repository.
  EXPECT_EQ(main_worktree_root(repo / ".vessarin", clock), repo / ".vessarin");
  // This lookup and the orphan list have no error to return, so a missing git looks the same as
  // finding nothing.
  EXPECT_EQ(find_campaign_worktree(repo, "chat-1", clock), std::nullopt);
  EXPECT_TRUE(list_orphan_campaign_worktrees(repo, {}, clock).empty());
}

}  // namespace worktree_integration_test
}  // namespace vessarin::git::worktree
