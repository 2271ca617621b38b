// The fingerprint of a diff key: which changes of the status make a cached
// diff stale and which leave it usable, for working-tree, staged, untracked
// and commit diffs.
#include "scm/status_snapshot.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::scm {
namespace {

git::GitFileChange change(std::string path, char index, char working_tree, std::optional<std::uint32_t> plus = {}) {
  git::GitFileChange c;
  c.path = path;
  c.git_path = std::move(path);
  c.index = index;
  c.working_tree = working_tree;
  c.insertions = plus;
  c.deletions = plus ? std::optional<std::uint32_t>(0) : std::nullopt;
  return c;
}

git::GitStatusSnapshot base() {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.branch = "main";
  s.upstream = "origin/main";
  s.staged = {change("s.txt", 'M', '.', 1)};
  s.unstaged = {change("u.txt", '.', 'M', 2), change("v.txt", '.', 'D')};
  s.conflicted = {};
  return s;
}

std::uint64_t fingerprint(const git::GitStatusSnapshot& snapshot, std::string_view path, bool staged,
                          const std::optional<std::string>& revision = {}) {
  const StatusSnapshot status(snapshot);
  return diff_key_for(&status, "/ws", path, staged, revision, true).fingerprint;
}

TEST(DiffKeyFor, AChangeOfItsOwnListInvalidatesAndOfTheOtherListDoesNot) {
  struct Case {
    const char* what;
    std::function<void(git::GitStatusSnapshot&)> edit;
    bool unstaged_changes;
    bool staged_changes;
  };
  const Case cases[] = {
      {"nothing", [](git::GitStatusSnapshot&) {}, false, false},
      {"an unstaged count", [](git::GitStatusSnapshot& s) { s.unstaged[1].insertions = 4; }, true, false},
      {"an unstaged entry added", [](git::GitStatusSnapshot& s) { s.unstaged.push_back(change("w.txt", '.', 'M')); },
       true, false},
      {"a staged letter", [](git::GitStatusSnapshot& s) { s.staged[0].index = 'A'; }, false, true},
      {"a staged rename's origin", [](git::GitStatusSnapshot& s) { s.staged[0].git_orig_path = "old.txt"; }, false,
       true},
      {"a conflict", [](git::GitStatusSnapshot& s) { s.conflicted.push_back(change("c.txt", 'U', 'U')); }, true, true},
      {"the branch", [](git::GitStatusSnapshot& s) { s.branch = "other"; }, true, true},
      {"a detached head", [](git::GitStatusSnapshot& s) { s.branch.reset(); }, true, true},
      {"ahead", [](git::GitStatusSnapshot& s) { s.ahead = 1; }, true, true},
      {"behind", [](git::GitStatusSnapshot& s) { s.behind = 2; }, true, true},
      {"an untracked file listed", [](git::GitStatusSnapshot& s) { s.untracked.push_back(change("n.txt", '?', '?')); },
       false, false},
      {"the upstream name alone", [](git::GitStatusSnapshot& s) { s.upstream = "fork/main"; }, false, false},
  };
  const git::GitStatusSnapshot before = base();
  for (const Case& c : cases) {
    git::GitStatusSnapshot after = base();
    c.edit(after);
    EXPECT_EQ(fingerprint(before, "u.txt", false) != fingerprint(after, "u.txt", false), c.unstaged_changes) << c.what;
    EXPECT_EQ(fingerprint(before, "s.txt", true) != fingerprint(after, "s.txt", true), c.staged_changes) << c.what;
    // A commit's file depends on the path, the commit and the flags only.
    EXPECT_EQ(fingerprint(before, "u.txt", false, "abc123"), fingerprint(after, "u.txt", false, "abc123")) << c.what;
  }
}

TEST(DiffKeyFor, TheKeyHoldsItsFlagsAndThePathsAndRevisionsSeparate) {
  const StatusSnapshot status(base());
  const git::DiffKey dark = diff_key_for(&status, "/ws", "u.txt", false, std::nullopt, true);
  const git::DiffKey light = diff_key_for(&status, "/ws", "u.txt", false, std::nullopt, false);
  EXPECT_EQ(dark.path, "u.txt");
  EXPECT_FALSE(dark.untracked);
  EXPECT_TRUE(dark.dark);
  EXPECT_NE(dark, light) << "a theme switch gives a new key";
  EXPECT_EQ(dark.fingerprint, light.fingerprint);
  EXPECT_NE(diff_key_for(&status, "/ws", "u.txt", true, std::nullopt, true).fingerprint, dark.fingerprint);
  // The path's end is marked: "ab" + revision "c" is not "a" + revision "bc".
  EXPECT_NE(diff_key_for(&status, "/ws", "ab", false, "c", true).fingerprint,
            diff_key_for(&status, "/ws", "a", false, "bc", true).fingerprint);
  // Without a snapshot a working-tree key hashes the flag and the path.
  EXPECT_EQ(diff_key_for(nullptr, "/ws", "u.txt", false, std::nullopt, true).fingerprint,
            diff_key_for(nullptr, "/other", "u.txt", false, std::nullopt, true).fingerprint);
  EXPECT_NE(diff_key_for(nullptr, "/ws", "u.txt", false, std::nullopt, true).fingerprint, dark.fingerprint);
}

TEST(DiffKeyFor, AnUntrackedFileIsKeyedByItsSizeAndTimeAtTheRepositorysTop) {
  vessarin::testing::TempDir tmp("diff-key");
  const stdfs::path top = tmp.path() / "repo";
  const stdfs::path ws = top / "sub";
  vessarin::testing::write_text(top / "sub" / "new.txt", "one\n");
  git::GitStatusSnapshot snapshot = base();
  snapshot.top = top;
  // Listed out of order: the lookup does not rely on git's order.
  snapshot.untracked = {change("zz.txt", '?', '?'), change("sub/new.txt", '?', '?'), change("a.txt", '?', '?')};
  const StatusSnapshot status(snapshot);
  EXPECT_TRUE(status.is_untracked("sub/new.txt"));
  EXPECT_TRUE(status.is_untracked("a.txt"));
  EXPECT_FALSE(status.is_untracked("new.txt"));

  const git::DiffKey first = diff_key_for(&status, ws, "sub/new.txt", false, std::nullopt, true);
  EXPECT_TRUE(first.untracked);
  EXPECT_EQ(diff_key_for(&status, ws, "sub/new.txt", false, std::nullopt, true), first);
  // The same name below the workspace is not the file the path names.
  vessarin::testing::write_text(ws / "sub" / "new.txt", "elsewhere\n");
  EXPECT_EQ(diff_key_for(&status, ws, "sub/new.txt", false, std::nullopt, true), first);
  vessarin::testing::write_text(top / "sub" / "new.txt", "one and more\n");
  EXPECT_NE(diff_key_for(&status, ws, "sub/new.txt", false, std::nullopt, true).fingerprint, first.fingerprint);
  // A listed file that cannot be read adds nothing.
  const git::DiffKey gone = diff_key_for(&status, ws, "zz.txt", false, std::nullopt, true);
  EXPECT_TRUE(gone.untracked);
  EXPECT_EQ(diff_key_for(&status, ws, "zz.txt", false, std::nullopt, true), gone);
}

TEST(DiffKeyFor, TheDigestsFollowEveryFieldOfAnEntry) {
  const ListDigests d = digest_lists(base());
  EXPECT_EQ(digest_lists(base()), d);
  EXPECT_NE(d.staged, d.unstaged);
  git::GitStatusSnapshot moved = base();
  std::swap(moved.unstaged[0], moved.unstaged[1]);
  EXPECT_NE(digest_lists(moved).unstaged, d.unstaged) << "order counts";
  git::GitStatusSnapshot counted = base();
  counted.unstaged[1].deletions = 0;
  EXPECT_NE(digest_lists(counted).unstaged, d.unstaged) << "a count that became known";
}

}  // namespace
}  // namespace vessarin::scm
