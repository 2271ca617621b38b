/*
 * Covers the text and path rules behind syncing and watching, using literals only, with no
 * repository and no files on disk. Git's error text is first classified and then turned into
 * guidance, and a shortstat line is read one count at a time. The two path predicates take the
 * workspace root first and judge a path by where it lies below that root.
 */
#include "git/base/sync.hpp"

#include <gtest/gtest.h>

#include "git/base/workspace_watch.hpp"

namespace vessarin::git {
namespace {

TEST(DivergedPullError, RecognisesGitsWordings) {
  EXPECT_TRUE(is_diverged_pull_error("fatal: Not possible to fast-forward, aborting."));
  EXPECT_TRUE(is_diverged_pull_error("NOT POSSIBLE TO FAST-FORWARD"));
  EXPECT_TRUE(is_diverged_pull_error("hint: Diverging branches can't be fast-forwarded"));
  // "Failed to merge in the changes" counts as a divergence only when the text also mentions
  // fast-forward; the next case has the same sentence alone and is refused.
  EXPECT_TRUE(is_diverged_pull_error("error: Failed to merge in the changes.\nhint: fast-forward"));
  EXPECT_FALSE(is_diverged_pull_error("error: Failed to merge in the changes."));
  EXPECT_FALSE(is_diverged_pull_error("fatal: unable to access 'https://example.invalid/': Could not resolve host"));
}

TEST(PullErrorGuidance, LeadsWithWhatToDoAndKeepsGitsText) {
  const std::string overwritten =
      "error: Your local changes to the following files would be overwritten by merge:\n\tshared.txt";
  // The advice comes first, then a blank line, then git's output unchanged, so the file names git
  // listed stay visible.
  EXPECT_EQ(pull_error_guidance(overwritten),
            "Can't pull the latest commits \u2014 local edits would be overwritten.\n"
            "Commit, stash, or discard those files, then retry.\n\n" + overwritten);

  const std::string diverged = "fatal: Not Possible To Fast-Forward, aborting.";
  EXPECT_EQ(pull_error_guidance(diverged),
            "Can't sync \u2014 this branch and the remote have diverged.\n"
            "Commit or stash any local edits so Sync can rebase, then retry.\n"
            "If rebase hits a conflict, resolve or abort it and retry Sync.\n\n" + diverged);

  // Overwritten edits win over a divergence mentioned in the same text.
  EXPECT_EQ(pull_error_guidance("would be overwritten; not possible to fast-forward").rfind("Can't pull", 0), 0u);
  // Text that matches neither case comes back as it is, with no heading added.
  EXPECT_EQ(pull_error_guidance("fatal: repository not found"), "fatal: repository not found");
}

TEST(ShortstatCount, ReadsEachCount) {
  const std::string line = " 3 files changed, 10 insertions(+), 2 deletions(-)";
  // The noun is passed in the singular and also finds the plural, so "file" matches "3 files
  // changed". Git leaves out a count of zero, and a missing count reads as 0.
  EXPECT_EQ(shortstat_count(line, "file"), 3u);
  EXPECT_EQ(shortstat_count(line, "insertion"), 10u);
  EXPECT_EQ(shortstat_count(line, "deletion"), 2u);
  EXPECT_EQ(shortstat_count(" 1 file changed, 1 insertion(+)", "deletion"), 0u);
  EXPECT_EQ(shortstat_count(" 1 file changed, 1 insertion(+)", "file"), 1u);
}

TEST(ShortstatCount, RefusesAnythingButAPlainCount) {
  struct Case {
    const char* line;
    std::uint32_t expected;
  };
  // Leading blanks and one plus sign are accepted. 4294967295 is the largest 32-bit value, and one
  // more gives 0 instead of wrapping round or stopping at the maximum. A result of 0 can therefore
  // also mean that the number was unreadable.
  const Case cases[] = {
      {"+7 insertions", 7},          {"\t  42 insertions", 42},      {"+ insertions", 0},
      {"-3 insertions", 0},          {"3x insertions", 0},           {"4294967295 insertions", 4294967295u},
      {"4294967296 insertions", 0},  {"99999999999999999999999 insertions", 0},
      {"", 0},                       {"insertions", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(shortstat_count(c.line, "insertion"), c.expected) << c.line;
}

TEST(WatchIgnoredPath, SkipsProductDependencyAndObjectFolders) {
  const std::filesystem::path root = "/w/project";
  struct Case {
    const char* path;
    bool ignored;
  };
  // The .vessarin folder is ignored directly under the root but not inside src, while node_modules
  // is ignored at any depth, with its case respected. Under .git, objects and lfs are ignored but
  // HEAD and refs are not, since those show that a branch moved. A folder such as /w/project-two
  // shares the root's text but not its path components, so it lies outside.
  const Case cases[] = {
      {"/w/project/.vessarin", true},          {"/w/project/.vessarin/sessions", true},
      {"/w/project/.halvicor/x", true},         {"/w/project/src/.vessarin", false},
      {"/w/project/node_modules", true},        {"/w/project/web/node_modules/a", true},
      {"/w/project/src/target/x", true},        {"/w/project/Node_Modules", false},
      {"/w/project/.git/objects/ab", true},     {"/w/project/.git/lfs", true},
      {"/w/project/.git/refs/heads/main", false}, {"/w/project/.git/HEAD", false},
      {"/w/project/src/main.cpp", false},       {"/w/project", false},
      {"/w/other/node_modules", false},         {"/w/project-two/node_modules", false},
      {"/w/project/src/../node_modules", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_watch_ignored_path(root, c.path), c.ignored) << c.path;
}

TEST(GitMetadataChange, OnlyHeadAndReferencesCount) {
  const std::filesystem::path root = "/w/project";
  struct Case {
    const char* path;
    bool metadata;
  };
  // The .git folder must sit directly under this root, so src/.git/HEAD does not count. The index
  // and logs/HEAD change in daily use as well, but they are not the references themselves.
  const Case cases[] = {
      {"/w/project/.git/HEAD", true},          {"/w/project/.git/refs/heads/main", true},
      {"/w/project/.git/refs", true},          {"/w/project/.git/packed-refs", true},
      {"/w/project/.git/index", false},        {"/w/project/.git/logs/HEAD", false},
      {"/w/project/.git", false},              {"/w/project/src/.git/HEAD", false},
      {"/w/other/.git/HEAD", false},           {"/w/project/HEAD", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_git_metadata_change(root, c.path), c.metadata) << c.path;
}

}  // namespace
}  // namespace vessarin::git
