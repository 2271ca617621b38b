// read_git_status against real git in repositories the tests build.
#include <gtest/gtest.h>

#include <algorithm>

#include "git/base/commands.hpp"
#include "git/base/git_test_repo.hpp"
#include "git/base/status.hpp"
#include "util/text.hpp"

namespace vessarin::git {
namespace {

using namespace vessarin::git::testing;

// Null when no entry has the path. The pointer leads into the list itself, so the snapshot must
// outlive it and stay unchanged.
const GitFileChange* find(const std::vector<GitFileChange>& list, std::string_view path) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const GitFileChange& c) { return c.path == path; });
  return it == list.end() ? nullptr : &*it;
}

// Numbered lines make the expected counts easy to work out: lines(4) is lines(5) without its last
// line.
std::string lines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

using StatusRepo = RepoTest;

TEST_F(StatusRepo, ACleanTreeIsARepositoryWithNothingListed) {
  commit_file(repo, "a.txt", "a\n", "base");
  const GitStatusSnapshot snap = read_git_status(repo);
  EXPECT_TRUE(snap.is_repo);
  EXPECT_FALSE(snap.error);
  EXPECT_EQ(snap.branch, "main");
  EXPECT_FALSE(snap.upstream);
  EXPECT_TRUE(snap.staged.empty() && snap.unstaged.empty() && snap.untracked.empty() && snap.conflicted.empty());
  // Compared in canonical form because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(stdfs::canonical(snap.top), stdfs::canonical(repo));
}

TEST_F(StatusRepo, StagedThenModifiedAgainGivesTwoEntriesWithTheirOwnCounts) {
  commit_file(repo, "a.txt", lines(5), "base");
  write_text(repo / "a.txt", lines(5) + "staged 1\nstaged 2\n");
  git_ok(repo, {"add", "--", "a.txt"});
  write_text(repo / "a.txt", lines(4) + "staged 1\nstaged 2\nworking\n");
  const GitStatusSnapshot snap = read_git_status(repo);
  ASSERT_EQ(snap.staged.size(), 1u);
  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_EQ(snap.staged[0].index, 'M');
  // A dot marks the side on which this entry has no change.
  EXPECT_EQ(snap.staged[0].working_tree, '.');
  EXPECT_EQ(snap.staged[0].insertions, 2u);
  EXPECT_EQ(snap.staged[0].deletions, 0u);
  EXPECT_EQ(snap.unstaged[0].index, '.');
  EXPECT_EQ(snap.unstaged[0].working_tree, 'M');
  EXPECT_EQ(snap.unstaged[0].insertions, 1u);
  EXPECT_EQ(snap.unstaged[0].deletions, 1u);
}

TEST_F(StatusRepo, AStagedRenameKeepsItsOriginAndGetsCounts) {
  commit_file(repo, "old name.txt", lines(20), "base");
  git_ok(repo, {"mv", "--", "old name.txt", "new name.txt"});
  write_text(repo / "new name.txt", lines(20) + "one more\n");
  git_ok(repo, {"add", "--", "new name.txt"});
  const GitStatusSnapshot snap = read_git_status(repo);
  ASSERT_EQ(snap.staged.size(), 1u) << "the original path is no change of its own";
  const GitFileChange& r = snap.staged[0];
  EXPECT_EQ(r.index, 'R');
  EXPECT_EQ(r.path, "new name.txt");
  EXPECT_EQ(r.orig_path, "old name.txt");
  // Counted against the old file, not as a new one, which would give 21 insertions.
  EXPECT_EQ(r.insertions, 1u);
  EXPECT_EQ(r.deletions, 0u);
  EXPECT_TRUE(snap.unstaged.empty());
}

TEST_F(StatusRepo, EveryKindOfConflictIsOneConflictedEntry) {
  commit_file(repo, "both.txt", "base\n", "base");
  commit_file(repo, "gone.txt", "base\n", "base 2");
  git_ok(repo, {"checkout", "-q", "-b", "theirs"});
  // Prepares three kinds of conflict: both.txt changed on both sides, added.txt added on both with
  // different text, gone.txt changed here and deleted on main.
  write_text(repo / "both.txt", "theirs\n");
  write_text(repo / "added.txt", "theirs\n");
  write_text(repo / "gone.txt", "theirs changed it\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "theirs"});
  git_ok(repo, {"checkout", "-q", "main"});
  write_text(repo / "both.txt", "ours\n");
  write_text(repo / "added.txt", "ours\n");
  git_ok(repo, {"rm", "-q", "--", "gone.txt"});
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "ours"});
  // Run directly instead of through git_ok, which would fail the test: a merge that stops at
  // conflicts exits with an error. All that is required here is that git could be started.
  platform::ProcessSpec merge;
  merge.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid", "merge", "-q", "theirs"};
  merge.cwd = repo;
  ASSERT_TRUE(platform::run_process(merge).ok());

  const GitStatusSnapshot snap = read_git_status(repo);
  ASSERT_EQ(snap.conflicted.size(), 3u);
  for (const char* path : {"both.txt", "added.txt", "gone.txt"}) {
    const GitFileChange* c = find(snap.conflicted, path);
    ASSERT_NE(c, nullptr) << path;
    // Git has a different code for each of the three (UU, AA and DU), but the snapshot gives them
    // the same pair of letters.
    EXPECT_EQ(c->index, 'U');
    EXPECT_EQ(c->working_tree, 'U');
    EXPECT_FALSE(c->orig_path);
  }
  EXPECT_TRUE(find(snap.conflicted, "both.txt")->insertions.has_value());
  // A conflicted path must not be listed a second time as staged or unstaged.
  EXPECT_TRUE(snap.staged.empty());
  EXPECT_TRUE(snap.unstaged.empty());
}

TEST_F(StatusRepo, OddNamesKeepTheirNamesAndCounts) {
  // In line-based output git quotes names with tabs, newlines, quotes or, by default, bytes beyond
  // ASCII. The raw names must come back, and the counts must be matched to the same names. "-x"
  // could pass for an option.
  const std::vector<std::string> names = {"my file.txt", "\xC3\xA4.txt", "tab\tname.txt", "new\nline.txt",
                                          "quote\"d.txt", "-x"};
  for (const std::string& name : names) write_text(repo / name, "one\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "base"});
  for (const std::string& name : names) write_text(repo / name, "one\ntwo\nthree\n");
  write_text(repo / "untracked name.txt", "u\n");

  const GitStatusSnapshot snap = read_git_status(repo);
  ASSERT_EQ(snap.unstaged.size(), names.size());
  for (const std::string& name : names) {
    const GitFileChange* c = find(snap.unstaged, name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->git_path, name);
    EXPECT_EQ(c->insertions, 2u) << name;
    EXPECT_EQ(c->deletions, 0u) << name;
  }
  ASSERT_EQ(snap.untracked.size(), 1u);
  EXPECT_EQ(snap.untracked[0].path, "untracked name.txt");
  // An untracked file has no earlier version to compare with, so it carries no counts, not zeros.
  EXPECT_FALSE(snap.untracked[0].insertions);
}

TEST_F(StatusRepo, ANameThatIsNotUtf8IsShownLossyAndStagedByGitsBytes) {
  // The byte 0xFF can't occur in UTF-8. The shown path gets U+FFFD in its place, while git_path
  // keeps the bytes of the real file.
  const std::string name = "bad\xff name.txt";
  commit_file(repo, name, "one\n", "base");
  write_text(repo / name, "one\ntwo\n");
  GitStatusSnapshot snap = read_git_status(repo);
  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_EQ(snap.unstaged[0].path, "bad\xEF\xBF\xBD name.txt");
  EXPECT_EQ(snap.unstaged[0].git_path, name);
  EXPECT_EQ(snap.unstaged[0].insertions, 1u);

  // Staging has to use git_path, because the shown path names no file on disk.
  ASSERT_TRUE(git_stage_paths(snap.top, {snap.unstaged[0].git_path}).ok());
  snap = read_git_status(repo);
  ASSERT_EQ(snap.staged.size(), 1u);
  EXPECT_EQ(snap.staged[0].git_path, name);
  EXPECT_TRUE(snap.unstaged.empty());
}

TEST_F(StatusRepo, BinaryFilesHaveNoCounts) {
  // The lengths are explicit because the contents hold NUL bytes, which are also what makes git
  // treat a file as binary. Git then gives no line counts, and the snapshot must leave them empty
  // instead of reporting 0.
  commit_file(repo, "image.bin", std::string("\0\1\2\3", 4), "base");
  write_text(repo / "image.bin", std::string("\0\1\2\3\4", 5));
  write_text(repo / "staged.bin", std::string("\0\0", 2));
  git_ok(repo, {"add", "--", "staged.bin"});
  const GitStatusSnapshot snap = read_git_status(repo);
  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_FALSE(snap.unstaged[0].insertions);
  EXPECT_FALSE(snap.unstaged[0].deletions);
  ASSERT_EQ(snap.staged.size(), 1u);
  EXPECT_EQ(snap.staged[0].index, 'A');
  EXPECT_FALSE(snap.staged[0].insertions);
}

TEST_F(StatusRepo, ADetachedHeadHasNoBranch) {
  commit_file(repo, "a.txt", "a\n", "one");
  commit_file(repo, "a.txt", "b\n", "two");
  git_ok(repo, {"checkout", "-q", "--detach", "HEAD~1"});
  const GitStatusSnapshot snap = read_git_status(repo);
  EXPECT_TRUE(snap.is_repo);
  // Here an absent branch means a detached HEAD, so callers can't take it as a sign that there is
  // no repository.
  EXPECT_FALSE(snap.branch);
}

TEST_F(StatusRepo, IgnoredPathsInMatchingMode) {
  commit_file(repo, ".gitignore", "build/\n*.log\n", "ignore");
  write_text(repo / "build" / "out" / "a.o", "x");
  write_text(repo / "run.log", "x");
  GitStatusSnapshot snap = read_git_status(repo);
  std::sort(snap.ignored.begin(), snap.ignored.end());
  // A folder ignored by its own pattern is one entry with a slash at its end, and the files below
  // it aren't listed; run.log matches by itself. Sorted first, so the test doesn't depend on the
  // order.
  EXPECT_EQ(snap.ignored, (std::vector<std::string>{"build/", "run.log"}));
}

TEST_F(StatusRepo, ARepositoryWithNoCommitsListsWhatIsStaged) {
  write_text(repo / "first.txt", "1\n2\n");
  git_ok(repo, {"add", "--", "first.txt"});
  write_text(repo / "later.txt", "x\n");
  // With no commit there is no HEAD to compare with, yet the branch name and the counts of the
  // staged file must still be found.
  const GitStatusSnapshot snap = read_git_status(repo);
  EXPECT_TRUE(snap.is_repo);
  EXPECT_EQ(snap.branch, "main");
  ASSERT_EQ(snap.staged.size(), 1u);
  EXPECT_EQ(snap.staged[0].index, 'A');
  EXPECT_EQ(snap.staged[0].insertions, 2u);
  ASSERT_EQ(snap.untracked.size(), 1u);
}

TEST_F(StatusRepo, AWorkspaceInsideItsRepositoryListsTheWholeRepositoryFromTheTop) {
  commit_file(repo, "sub/f.txt", "f\n", "f");
  commit_file(repo, "other/g.txt", "g\n", "g");
  write_text(repo / "sub" / "f.txt", "f\nmore\n");
  write_text(repo / "other" / "g.txt", "g\nmore\n");
  // A relative diff setting must not change which names the counts carry.
  git_ok(repo, {"config", "diff.relative", "true"});

  // Read from a subfolder, but the paths count from the top, and the change in the sibling folder
  // is listed as well.
  const GitStatusSnapshot snap = read_git_status(repo / "sub");
  EXPECT_EQ(stdfs::canonical(snap.top), stdfs::canonical(repo));
  ASSERT_EQ(snap.unstaged.size(), 2u);
  for (const char* path : {"sub/f.txt", "other/g.txt"}) {
    const GitFileChange* c = find(snap.unstaged, path);
    ASSERT_NE(c, nullptr) << path;
    EXPECT_EQ(c->insertions, 1u) << path;
  }
  // Paths from a snapshot belong with its `top`. Run from "sub", the same path would mean
  // sub/sub/f.txt.
  ASSERT_TRUE(git_stage_paths(snap.top, {"sub/f.txt"}).ok());
  const GitStatusSnapshot after = read_git_status(repo / "sub");
  ASSERT_EQ(after.staged.size(), 1u);
  EXPECT_EQ(after.staged[0].path, "sub/f.txt");
}

TEST_F(StatusRepo, AFolderOutsideAnyRepositoryCarriesGitsMessage) {
  const stdfs::path outside = tmp.path() / "plain";
  stdfs::create_directories(outside);
  ::setenv("GIT_CEILING_DIRECTORIES", tmp.path().c_str(), 1);
  // The ceiling keeps git from searching above the temporary folder, where it might find an
  // unrelated repository. It is lifted before the checks, because a failed ASSERT leaves the test
  // at once and would pass the setting on to later tests.
  const GitStatusSnapshot snap = read_git_status(outside);
  ::unsetenv("GIT_CEILING_DIRECTORIES");
  EXPECT_FALSE(snap.is_repo);
  ASSERT_TRUE(snap.error);
  EXPECT_NE(snap.error->find("not a git repository"), std::string::npos) << *snap.error;
  // Trimming again changes nothing, so the message arrives without git's final newline.
  EXPECT_EQ(*snap.error, std::string(text::trim(*snap.error)));
  EXPECT_FALSE(snap.branch);
}

TEST_F(StatusRepo, WithoutGitTheGuidanceIsTheError) {
  // Created after SetUp, which still needs git to make the repository. PATH comes back when this
  // object goes out of scope, also after a failed check.
  const WithoutGitOnPath no_git(tmp.path() / "empty-bin");
  const GitStatusSnapshot snap = read_git_status(repo);
  EXPECT_FALSE(snap.is_repo);
  // A git that can't be found gives the fixed guidance text instead of the system's error.
  EXPECT_EQ(snap.error, std::string(kGitMissingGuidance));
}

// RepoTest provides the git check and the isolated configuration; the test works in its own
// clones.
class StatusRemote : public RepoTest {};

TEST_F(StatusRemote, CommitsNotYetPushedAreAhead) {
  RemoteAndClones r;
  for (int i = 0; i < 3; ++i) commit_file(r.a, "local.txt", std::to_string(i) + "\n", "local " + std::to_string(i));
  const GitStatusSnapshot snap = read_git_status(r.a);
  EXPECT_EQ(snap.branch, "main");
  EXPECT_EQ(snap.upstream, "origin/main");
  // Nothing is pushed or fetched after the three commits, so they are counted against the clone's
  // own record of origin/main.
  EXPECT_EQ(snap.ahead, 3u);
  EXPECT_EQ(snap.behind, 0u);
}

}  // namespace
}  // namespace vessarin::git
