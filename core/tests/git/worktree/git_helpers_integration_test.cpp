// The campaign git helpers in real git: a merge that lands, one that
// conflicts (aborted, the repository as before) and one that fails; the
// commit helpers; restore and unstage of file names that look like options.
#include <gtest/gtest.h>

#include "git/worktree/git_helpers.hpp"
#include "git/worktree/worktree_repo.hpp"

namespace vessarin::git::worktree {
namespace git_helpers_integration_test {

using testing::commit_file;
using testing::read_text;
using testing::write_text;

class GitHelpers : public testing::CampaignRepoTest {
 protected:
  // The full commit id, compared before and after a call to show that no commit was made or lost.
  std::string head() { return git_text(repo, {"rev-parse", "HEAD"}); }
  std::string porcelain() { return git_text(repo, {"status", "--porcelain"}); }
};

TEST_F(GitHelpers, ACleanMergeMakesOneMergeCommit) {
  git_ok(repo, {"checkout", "-q", "-b", "halvicor/dispatch-1"});
  commit_file(repo, "feature.txt", "feature\n", "feature");
  git_ok(repo, {"checkout", "-q", "main"});
  // Checked before the merge too, so that the true answer at the end can only come from the merge
  // itself.
  EXPECT_FALSE(is_merged_into_head(repo, "halvicor/dispatch-1"));
  auto merged = git_merge_no_ff(repo, "halvicor/dispatch-1", "dispatch: merge #1");
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_FALSE(merged->conflicted);
  // The format prints the subject, a newline and the parent ids; a find result of 0 means the
  // output begins with the given subject.
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%s%n%P"}).find("dispatch: merge #1\n"), 0u);
  // rev-list prints the commit and its parents on one line. Two parents make three ids of 40
  // characters and two spaces, 122 in all; a fast-forward would leave a commit with one parent and
  // 81 characters.
  EXPECT_EQ(git_text(repo, {"rev-list", "--parents", "-n", "1", "HEAD"}).size(), 3 * 40 + 2);
  EXPECT_TRUE(is_merged_into_head(repo, "halvicor/dispatch-1"));
  EXPECT_EQ(short_head_sha(repo), git_text(repo, {"rev-parse", "--short", "HEAD"}));
}

TEST_F(GitHelpers, AConflictIsAbortedAndListsItsPaths) {
  git_ok(repo, {"checkout", "-q", "-b", "halvicor/chat-1"});
  commit_file(repo, "README.md", "theirs\n", "theirs");
  commit_file(repo, "docs/guide.md", "theirs\n", "theirs 2");
  git_ok(repo, {"checkout", "-q", "main"});
  // Main now changes the same two files as the branch, so neither side contains the other and both
  // files collide.
  commit_file(repo, "README.md", "ours\n", "ours");
  commit_file(repo, "docs/guide.md", "ours\n", "ours 2");
  const std::string before = head();
  auto merged = git_merge_no_ff(repo, "halvicor/chat-1", "merge chat");
  // A conflict is a successful result with the conflicted flag set, not an error; callers must
  // look at the flag before they treat the merge as done.
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_TRUE(merged->conflicted);
  EXPECT_EQ(merged->conflicts, (std::vector<std::string>{"README.md", "docs/guide.md"}));
  EXPECT_EQ(head(), before);
  EXPECT_EQ(porcelain(), "");
  EXPECT_EQ(read_text(repo / "README.md"), "ours\n");
  // Git keeps MERGE_HEAD while a merge is in progress, so its absence shows that the abort was
  // completed and a new merge can start.
  EXPECT_FALSE(stdfs::exists(repo / ".git" / "MERGE_HEAD"));
}

TEST_F(GitHelpers, AFailedMergeIsGitsErrorAndAnOptionLikeBranchNeverReachesGit) {
  const std::string before = head();
  auto missing = git_merge_no_ff(repo, "halvicor/nope", "m");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("halvicor/nope"), std::string::npos) << missing.error().message;
  // To git merge, "--abort" is an action and "-" means the previously checked out branch, so
  // neither may be passed on as a name. The InvalidInput kind tells this refusal from git's own
  // failures.
  for (const char* branch : {"-x", "--abort", "-"}) {
    auto refused = git_merge_no_ff(repo, branch, "m");
    ASSERT_FALSE(refused) << branch;
    EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput) << branch;
    EXPECT_FALSE(is_merged_into_head(repo, branch)) << branch;
  }
  EXPECT_EQ(head(), before);
  EXPECT_EQ(porcelain(), "");
  EXPECT_EQ(run_git_for_output(repo, {"frobnicate"}).error().message.find("git: 'frobnicate' is not a git command"),
            0u);
  // On a clean tree this diff exits with zero and prints nothing, so empty output is a success and
  // not an error.
  EXPECT_EQ(run_git_for_output(repo, {"diff", "--quiet", "HEAD"}).value(), "");
}

TEST_F(GitHelpers, CommitsTrimTheirMessageAndSayWhenNothingWasStaged) {
  // The message is trimmed before the check, so one made only of spaces and newlines counts as
  // empty.
  EXPECT_EQ(git_commit_with_message(repo, "  \n ").error().message, "Commit message is empty.");
  // False is a successful result that means there was nothing to commit; callers must tell it
  // apart from an error.
  EXPECT_EQ(git_commit_all(repo, "nothing").value(), false);
  const std::string before = head();
  EXPECT_EQ(head(), before);

  write_text(repo / "new.txt", "new\n");
  EXPECT_EQ(git_commit_all(repo, "add new").value(), true);
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%s"}), "add new");

  write_text(repo / "campaign.txt", "work\n");
  // The file was only written, never staged: the helper stages it and puts "campaign: " before the
  // title.
  ASSERT_TRUE(commit_campaign_changes(repo, "Release 2.0"));
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%s"}), "campaign: Release 2.0");
  EXPECT_EQ(porcelain(), "");

  write_text(repo / "more.txt", "more\n");
  // Here the test stages the file itself before it calls the helper that takes just a message.
  git_ok(repo, {"add", "--", "more.txt"});
  ASSERT_TRUE(git_commit_with_message(repo, "  padded message \n"));
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%B"}), "padded message");
  // Nothing to commit is git's own error.
  EXPECT_FALSE(commit_campaign_changes(repo, "again"));

  stdfs::create_directories(tmp.path() / "not-a-repo");
  // A folder outside any repository gives a placeholder and no error, so the result can go
  // straight into a message.
  EXPECT_EQ(short_head_sha(tmp.path() / "not-a-repo"), "unknown");
}

// A worktree holds the program's own folder (a run's logs, the brain) when
// the project does not ignore it; a worktree commit takes the work and never
// that folder, or its merge would meet the checkout's own copy of it.
TEST_F(GitHelpers, CommitAllLeavesTheProgramsOwnFolderOut) {
  // A worktree's checkout has no ".vessarin/.gitignore": the folder ignores
  // itself only in the primary checkout.
  stdfs::remove(repo / ".vessarin" / ".gitignore");
  write_text(repo / ".vessarin" / "logs" / "run.log", "log\n");
  write_text(repo / ".vessarin" / "brain" / "notes.md", "brain\n");
  // The two files in the program's folder are the only changes, and leaving them out leaves
  // nothing to commit.
  EXPECT_EQ(git_commit_all(repo, "only our files").value(), false);

  write_text(repo / "docs" / "new.txt", "new\n");
  stdfs::create_directories(repo / "docs" / "deep");
  // The call starts in docs/deep while the new file lies one level up, so changes are taken from
  // the whole repository and not just from the folder passed in.
  EXPECT_EQ(git_commit_all(repo / "docs" / "deep", "from below the root").value(), true);
  EXPECT_EQ(git_text(repo, {"show", "--name-only", "--format=", "HEAD"}), "docs/new.txt");
  // ls-files lists what the index tracks; nothing under the folder may have got in, even though
  // the files are still on disk.
  EXPECT_EQ(git_text(repo, {"ls-files", "--", ".vessarin"}), "");
  EXPECT_TRUE(stdfs::exists(repo / ".vessarin" / "logs" / "run.log"));
  // Git sums up a folder with no tracked files in one line, so the two files in it show as a
  // single entry.
  EXPECT_EQ(porcelain(), "?? .vessarin/");

  // A project that ignores the folder itself commits as before.
  write_text(repo / ".gitignore", ".vessarin/\n");
  write_text(repo / "docs" / "more.txt", "more\n");
  EXPECT_EQ(git_commit_all(repo, "ignored folder").value(), true);
  EXPECT_EQ(git_text(repo, {"show", "--name-only", "--format=", "HEAD"}), ".gitignore\ndocs/more.txt");
  EXPECT_EQ(porcelain(), "");
}

TEST_F(GitHelpers, RestoreAndUnstageTakeNamesThatLookLikeOptionsAsFileNames) {
  // Read as a pattern, "[ab].txt" matches a.txt and b.txt, and "-x" reads as an option. The plain
  // files are there to show if a name was taken as a pattern.
  for (const char* name : {"-x", "[ab].txt", "a.txt", "b.txt"}) write_text(repo / name, "committed\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "names"});
  for (const char* name : {"-x", "[ab].txt", "a.txt", "b.txt"}) write_text(repo / name, "changed\n");

  ASSERT_TRUE(git_restore_paths(repo, {"-x", "[ab].txt"}));
  EXPECT_EQ(read_text(repo / "-x"), "committed\n");
  EXPECT_EQ(read_text(repo / "[ab].txt"), "committed\n");
  // Still changed, so the brackets were matched letter by letter and not as a pattern.
  EXPECT_EQ(read_text(repo / "a.txt"), "changed\n");
  EXPECT_EQ(read_text(repo / "b.txt"), "changed\n");

  git_ok(repo, {"add", "-A"});
  ASSERT_TRUE(git_unstage_paths(repo, {"a.txt"}));
  // The first column is the index and the second the working tree: a.txt is changed but no longer
  // staged, b.txt is still staged. The two restored files equal the last commit and so do not
  // appear.
  EXPECT_EQ(porcelain(), " M a.txt\nM  b.txt");
  auto missing = git_restore_paths(repo, {"no-such-file"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("no-such-file"), std::string::npos);
}

}  // namespace git_helpers_integration_test
}  // namespace vessarin::git::worktree
