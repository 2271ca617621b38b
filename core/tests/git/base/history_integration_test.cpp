/*
 * Runs the history jobs on repositories built with real git and compares the results with what was
 * committed. The hashes that the history job returns are handed on to the jobs for one commit's
 * statistics and files, as a caller would do. The last test also passes the commits to the lane
 * layout and replays its edges row by row, which checks the order of the log and the drawing
 * together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "git/base/history.hpp"
#include "git_test_repo.hpp"

namespace vessarin::git {
namespace {

using testing::commit_file;
using testing::git_ok;

class HistoryRepoTest : public testing::RepoTest {};

TEST_F(HistoryRepoTest, RepositoryWithoutCommitsHasAnEmptyHistory) {
  // Git's log fails on a branch without commits, so the job has to tell this case from a real
  // failure and report success with an empty list.
  const auto r = history_job(repo);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.error.empty());
  EXPECT_TRUE(r.commits.empty());
}

TEST_F(HistoryRepoTest, AFailingLogReportsTheError) {
  commit_file(repo, "a.txt", "1\n", "first");
  // A branch whose reference is unreadable is broken, not new.
  testing::write_text(repo / ".git" / "refs" / "heads" / "main", "garbage\n");
  const auto r = history_job(repo);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

TEST_F(HistoryRepoTest, ReadsCommitsWithReferencesStatsAndRename) {
  commit_file(repo, "a.txt", "1\n2\n3\n", "first");
  git_ok(repo, {"mv", "a.txt", "b.txt"});
  git_ok(repo, {"commit", "-q", "-m", "rename", "-m", "Co-authored-by: Bo <bo@x.test>"});
  commit_file(repo, "c.txt", "x\n", "third");
  git_ok(repo, {"tag", "v1"});
  // The newest commit comes first: index 0 is "third", 1 the rename and 2 the root.
  const auto r = history_job(repo);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.commits.size(), 3u);
  EXPECT_EQ(r.commits[0].subject, "third");
  EXPECT_EQ(r.commits[0].author_email, "test@example.invalid");
  // Holds while the commit is less than 45 seconds old, where the relative text changes to
  // minutes.
  EXPECT_EQ(r.commits[0].relative_date, "just now");
  EXPECT_NE(std::find(r.commits[0].references.begin(), r.commits[0].references.end(), "tag: v1"),
            r.commits[0].references.end());
  EXPECT_EQ(r.commits[1].body, "Co-authored-by: Bo <bo@x.test>");
  EXPECT_TRUE(r.commits[2].parents.empty());

  // The root has no parent, so its whole content counts as added: one file with three lines.
  const auto stats = commit_stats_job(repo, r.commits[2].hash);
  EXPECT_TRUE(stats.found);
  EXPECT_EQ(stats.files, 1u);
  EXPECT_EQ(stats.insertions, 3u);

  const auto files = commit_files_job(repo, r.commits[1].hash);
  ASSERT_TRUE(files.ok) << files.error;
  ASSERT_EQ(files.files.size(), 1u);
  // Git appends a similarity score to the R, so the first letter alone is compared.
  EXPECT_EQ(files.files[0].status.substr(0, 1), "R");
  EXPECT_EQ(files.files[0].path, "b.txt");
  EXPECT_EQ(files.files[0].old_path, "a.txt");

  const auto root_files = commit_files_job(repo, r.commits[2].hash);
  ASSERT_EQ(root_files.files.size(), 1u);
  EXPECT_EQ(root_files.files[0].status, "A");

  EXPECT_FALSE(commit_stats_job(repo, "0000000000000000000000000000000000000000").found);
  EXPECT_FALSE(commit_files_job(repo, "0000000000000000000000000000000000000000").ok);
}

TEST_F(HistoryRepoTest, ManyBranchesFollowTopoOrderAndEdgesReachEveryParent) {
  commit_file(repo, "base.txt", "0\n", "base");
  for (int b = 0; b < 30; ++b) {
    const auto name = "b" + std::to_string(b);
    // Every third branch starts at main, the others where the last step left HEAD. So b3, b4 and
    // b5 form a chain that is merged as a whole, while b2 is left unmerged.
    git_ok(repo, {"checkout", "-q", "-b", name, b % 3 == 0 ? "main" : "HEAD"});
    commit_file(repo, name + ".txt", "x\n", name);
    if (b % 4 == 1) {
      git_ok(repo, {"checkout", "-q", "main"});
      git_ok(repo, {"-c", "user.name=T", "-c", "user.email=t@x", "merge", "-q", "--no-ff", "-m",
                    "merge " + name, name});
    }
  }
  git_ok(repo, {"checkout", "-q", "main"});
  const auto r = history_job(repo);
  ASSERT_TRUE(r.ok) << r.error;
  // Git's own order for HEAD is the reference. Commits such as b2's, which main can't reach, must
  // be absent, and the limit of 400 is well above the 39 commits possible here.
  std::istringstream head_only(git_ok(repo, {"log", "--topo-order", "--format=%H", "-n400"}));
  std::vector<std::string> expected;
  for (std::string line; std::getline(head_only, line);) expected.push_back(line);
  ASSERT_EQ(r.commits.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r.commits[i].hash, expected[i]);

  // Walk the lanes: every edge to a parent opens a lane that, through the
  // rows below, ends in that parent's dot.
  const auto layout = layout_history_lanes(r.commits);
  // Before each row, entry i is the hash that lane i is heading for; the row's edges turn this
  // list into the one for the next row.
  std::vector<std::string> lanes;  // expected commit per lane
  for (const auto& row : layout.rows) {
    std::vector<std::string> next;
    std::size_t parent = 0;
    for (const auto& e : row.edges) {
      if (e.kind == LaneEdgeKind::IntoCommit) {
        ASSERT_LT(e.from, lanes.size());
        EXPECT_EQ(lanes[e.from], row.commit.hash);
        EXPECT_EQ(e.to, row.lane);
      } else if (e.kind == LaneEdgeKind::StraightThrough) {
        ASSERT_LT(e.from, lanes.size());
        // Outgoing edges must fill the lanes below from left to right without gaps, so each target
        // has to be the next free index.
        ASSERT_EQ(e.to, next.size());
        next.push_back(lanes[e.from]);
      } else {
        ASSERT_EQ(e.to, next.size());
        ASSERT_LT(parent, row.commit.parents.size());
        next.push_back(row.commit.parents[parent++]);
      }
    }
    // Every parent needs an edge of its own, even when another lane already leads to it.
    EXPECT_EQ(parent, row.commit.parents.size()) << row.commit.subject;
    lanes = std::move(next);
  }
  EXPECT_GE(layout.width, 2u);
}

}  // namespace
}  // namespace vessarin::git
