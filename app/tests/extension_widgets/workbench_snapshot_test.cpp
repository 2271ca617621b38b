// The workbench snapshot extension views read, built from the window's
// inputs: git rows in their four groups and the cap of 24, mission rows,
// the counts, and nothing at all without a workspace.
#include "extension_widgets/workbench_snapshot.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::app::extension_widgets {
namespace {

using extensions::ExtAction;

git::GitFileChange change(std::string path) {
  git::GitFileChange c;
  // `path` is copied here and moved on the next line. The order matters, since a moved-from string
  // must not be read for the second field.
  c.path = path;
  c.git_path = std::move(path);
  return c;
}

std::vector<git::GitFileChange> files(const std::string& stem, int n) {
  std::vector<git::GitFileChange> out;
  for (int i = 0; i < n; ++i) out.push_back(change(stem + std::to_string(i) + ".txt"));
  return out;
}

// The name differs from the id, so a test can tell a title made from the name from an action that
// carries the id.
brain::rpg::Quest quest(std::string id, brain::rpg::QuestStatus status) {
  brain::rpg::Quest q;
  q.id = id;
  q.name = "Mission " + id;
  q.status = status;
  return q;
}

// The cap applies to the rows and not to the count: thirty staged files give 24 rows, but
// `git_dirty` stays 30.
TEST(WorkbenchSnapshot, GitRowsComeInFourGroupsUpToTwentyFour) {
  git::GitStatusSnapshot status;
  status.branch = "main";
  status.staged = files("s", 30);
  status.ahead = 2;
  status.behind = 1;
  WorkbenchInputs in;
  // The inputs hold a pointer to the status, so the status has to outlive each build that reads
  // it.
  in.git_status = &status;
  auto facts = build_workbench_snapshot(in);
  EXPECT_EQ(facts.git_changes.size(), 24u);
  EXPECT_EQ(facts.git_dirty, 30u);
  EXPECT_EQ(facts.git_branch, "main");
  EXPECT_EQ(facts.git_ahead, 2u);
  EXPECT_EQ(facts.git_behind, 1u);
  // Refers into `facts.git_changes`, so it must not be used once `facts` is assigned again further
  // down.
  const auto& first = facts.git_changes[0];
  EXPECT_EQ(first.title, "s0.txt");
  EXPECT_EQ(first.subtitle, "staged");
  EXPECT_EQ(first.tone, "green");
  EXPECT_EQ(first.icon, "check");
  ASSERT_TRUE(first.action);
  EXPECT_EQ(std::get<ExtAction::OpenPath>(first.action->kind).path, "s0.txt");

  // Conflicts come before modified files. Twenty conflicts fill rows 0 to 19, which leaves four
  // places for m0 to m3. The other six modified files and the untracked ones get no row, but the
  // count is still 20 + 10 + 3 = 33.
  git::GitStatusSnapshot mixed;
  mixed.conflicted = files("c", 20);
  mixed.unstaged = files("m", 10);
  mixed.untracked = files("u", 3);
  in.git_status = &mixed;
  facts = build_workbench_snapshot(in);
  ASSERT_EQ(facts.git_changes.size(), 24u);
  EXPECT_EQ(facts.git_changes[19].subtitle, "conflict");
  EXPECT_EQ(facts.git_changes[19].tone, "red");
  EXPECT_EQ(facts.git_changes[19].icon, "warning");
  EXPECT_EQ(facts.git_changes[20].title, "m0.txt");
  EXPECT_EQ(facts.git_changes[20].subtitle, "modified");
  EXPECT_EQ(facts.git_changes[20].tone, "amber");
  EXPECT_EQ(facts.git_changes[20].icon, "git-branch");
  EXPECT_EQ(facts.git_changes[23].title, "m3.txt");
  EXPECT_EQ(facts.git_dirty, 33u);
  // A detached head: a status but no branch name.
  EXPECT_EQ(facts.git_branch, "");

  // The untracked files were cut off above, so the words of their row are checked in a status that
  // has nothing else.
  git::GitStatusSnapshot untracked;
  untracked.untracked = files("u", 1);
  in.git_status = &untracked;
  facts = build_workbench_snapshot(in);
  EXPECT_EQ(facts.git_changes[0].subtitle, "untracked");
  EXPECT_EQ(facts.git_changes[0].tone, "cyan");
  EXPECT_EQ(facts.git_changes[0].icon, "folder");
}

// Checks where a mission's second line comes from: the next action, trimmed, if it has any text,
// and otherwise the first line of the description. The second mission has a next action of blanks
// alone, so it falls through to "First line".
TEST(WorkbenchSnapshot, MissionRowsAndCounts) {
  std::vector<brain::rpg::Quest> board;
  auto next = quest("a1", brain::rpg::QuestStatus::Active);
  next.next_action = "  Write the test  ";
  board.push_back(next);
  auto described = quest("a2", brain::rpg::QuestStatus::Active);
  described.next_action = "   ";
  described.description = "  First line  \nSecond line";
  board.push_back(described);
  board.push_back(quest("b1", brain::rpg::QuestStatus::Blocked));
  board.push_back(quest("d1", brain::rpg::QuestStatus::Completed));
  board.push_back(quest("f1", brain::rpg::QuestStatus::Failed));
  // Together with b1 this makes 31 blocked missions, enough to pass the cap of 24. The board then
  // holds 2 active, 31 blocked, 1 completed and 1 failed, 35 in all.
  for (int i = 0; i < 30; ++i) board.push_back(quest("x" + std::to_string(i), brain::rpg::QuestStatus::Blocked));
  WorkbenchInputs in;
  in.missions = &board;
  const auto facts = build_workbench_snapshot(in);
  ASSERT_EQ(facts.missions_open.size(), 2u);
  EXPECT_EQ(facts.missions_open[0].title, "Mission a1");
  EXPECT_EQ(facts.missions_open[0].subtitle, "Write the test");
  EXPECT_EQ(facts.missions_open[0].icon, "flag");
  EXPECT_EQ(facts.missions_open[0].tone, "amber");
  EXPECT_EQ(std::get<ExtAction::FocusMission>(facts.missions_open[0].action->kind).id, "a1");
  EXPECT_EQ(facts.missions_open[1].subtitle, "First line");
  ASSERT_EQ(facts.missions_blocked.size(), 24u);
  EXPECT_EQ(facts.missions_blocked[0].subtitle, "blocked");
  EXPECT_EQ(facts.missions_blocked[0].icon, "warning");
  EXPECT_EQ(facts.missions_blocked[0].tone, "red");
  EXPECT_EQ(facts.missions_done, 1u);
  EXPECT_EQ(facts.missions_total, 35u);  // the failed one counts only here
  // The summary counts the rows kept in the snapshot, so it says 24 blocked although the board has
  // 31.
  EXPECT_EQ(extensions::resolve_source_text(facts, "missions.summary", ""), "2 open · 24 blocked");
}

TEST(WorkbenchSnapshot, NoWorkspaceKeepsOnlyTheCountsTheWindowHolds) {
  WorkbenchInputs in;
  in.memory_count = 7;
  in.skills_count = 3;
  const auto facts = build_workbench_snapshot(in);
  EXPECT_EQ(facts.workspace_name, "");
  // The branch is absent here, which differs from the empty string that a detached head gives: no
  // status at all against a status without a branch name.
  EXPECT_FALSE(facts.git_branch);
  EXPECT_TRUE(facts.git_changes.empty() && facts.missions_open.empty() && facts.missions_blocked.empty());
  // The counts are unsigned, so a sum of zero proves that each one is zero.
  EXPECT_EQ(facts.git_dirty + facts.git_ahead + facts.git_behind + facts.missions_done + facts.missions_total, 0u);
  EXPECT_EQ(facts.memory_count, 7u);
  EXPECT_EQ(facts.skills_count, 3u);

  // The trailing slash matters: `filename()` of such a path is empty, so the name has to come from
  // the last real folder.
  const std::filesystem::path folder = "/home/kim/shop/";
  in.workspace = &folder;
  EXPECT_EQ(build_workbench_snapshot(in).workspace_name, "shop");
  // The byte 0xff cannot occur in UTF-8. A folder name that is not valid text gives an empty
  // workspace name rather than broken text on screen.
  const std::filesystem::path bad = "/home/kim/sh\xff";
  in.workspace = &bad;
  EXPECT_EQ(build_workbench_snapshot(in).workspace_name, "");
}

}  // namespace
}  // namespace vessarin::app::extension_widgets
