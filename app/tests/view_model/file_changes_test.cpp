/*
 * Checks the tally of files changed in one run: which finished tool calls count as edits, how
 * their added and removed lines sum up per path, and how a path is cut for a chip. Two small
 * builders make the transcript entries. edit_tool_diff_rows folds one tool record into a list of
 * rows, while collect_run_file_changes takes display rows plus entries and gathers the run that
 * ends at a given position. The rows hold index ranges into the entries, so both lists have to be
 * kept in step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "view_model/file_changes.hpp"

namespace vessarin::view_model {
namespace {


// The label drives everything: "Edit src/a.rs (2 edits)" gives the name "Edit", and a label
// without a space becomes the name as a whole, because substr then gets npos as its length.
sessions::TranscriptEntry notice_tool_entry(std::string summary, std::string result,
                                            sessions::ToolStatus status = sessions::ToolStatus::Done) {
  sessions::TranscriptEntry e;
  e.role = sessions::EntryRole::Tool;
  sessions::TranscriptTool t;
  // Has to come before the summary is moved from on the next line.
  t.name = summary.substr(0, summary.find(' '));
  t.summary = std::move(summary);
  t.result = std::move(result);
  t.status = status;
  e.tool = std::move(t);
  return e;
}

sessions::TranscriptEntry notice_plain_entry(sessions::EntryRole role) {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = "x";
  return e;
}

// The walk goes back from the notice to the nearest prompt, so old.rs is left out. Reads, failed
// calls and running calls add nothing.
TEST(FileChanges, RunRowsMergedByPathInOrderOfLastEdit) {
  std::vector<sessions::TranscriptEntry> entries;
  entries.push_back(notice_tool_entry("Edit old.rs", "+ a\n"));  // 0: an earlier turn
  entries.push_back(notice_plain_entry(sessions::EntryRole::User));  // 1: the prompt
  entries.push_back(notice_tool_entry("Edit src/a.rs (2 edits)", "+ one\n+ two\n- gone\n"));  // 2
  entries.push_back(notice_tool_entry("Write src/b.rs", "+ b\n"));                           // 3
  entries.push_back(notice_tool_entry("Read src/c.rs", "+ not an edit\n"));                  // 4
  entries.push_back(notice_tool_entry("Read src/d.rs", ""));                                 // 5
  entries.push_back(notice_tool_entry("MultiEdit src/a.rs", "- x\n- y\n"));                  // 6
  entries.push_back(notice_tool_entry("Edit src/failed.rs", "+ z\n", sessions::ToolStatus::Failed));  // 7
  entries.push_back(notice_tool_entry("Edit src/running.rs", "+ z\n", sessions::ToolStatus::Running));  // 8
  entries.push_back(notice_plain_entry(sessions::EntryRole::Summary));  // 9
  const std::vector<TranscriptRow> rows = {
      {RowKind::Tool, 0, 1},      {RowKind::Prompt, 1, 2}, {RowKind::Tool, 2, 3},  {RowKind::Tool, 3, 4},
      {RowKind::ToolGroup, 4, 6}, {RowKind::Reply, 5, 6},  {RowKind::Tool, 6, 7},  {RowKind::Tool, 7, 8},
      {RowKind::Tool, 8, 9},      {RowKind::Notice, 9, 10},
  };
  const std::vector<FileChangeRow> got = collect_run_file_changes(rows, entries, 9);
  // src/a.rs sums entries 2 and 6: 2 added, and 1 + 2 = 3 removed. Its last edit is entry 6, after
  // src/b.rs at entry 3, so it comes second.
  const std::vector<FileChangeRow> want = {{"src/b.rs", 1, 0}, {"src/a.rs", 2, 3}};
  EXPECT_EQ(got, want);
  // A run without edits gives nothing; so does a summary at the start.
  EXPECT_TRUE(collect_run_file_changes(std::span(rows).first(5), entries, 2).empty());
  EXPECT_TRUE(collect_run_file_changes(rows, entries, 0).empty());
  // A position past the end walks from the last row.
  EXPECT_EQ(collect_run_file_changes(rows, entries, 99), want);
}

// The count starts one below the maximum and three lines are added: it has to stop at the maximum,
// not wrap round to 1.
TEST(FileChanges, CountsSaturate) {
  std::vector<FileChangeRow> rows = {{"a", std::numeric_limits<std::uint64_t>::max() - 1, 0}};
  edit_tool_diff_rows(*notice_tool_entry("Edit a", "+ 1\n+ 2\n+ 3\n").tool, rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].added, std::numeric_limits<std::uint64_t>::max());
  edit_tool_diff_rows(*notice_tool_entry("Edit", "+ 1\n").tool, rows);  // names no file
  EXPECT_EQ(rows.size(), 1u);
}

TEST(FileChanges, ChipNameCut) {
  // The result stays within 10 to 36 characters. Zero, negative and NaN widths give the minimum,
  // and a huge one the maximum; converting NaN or 1e30 straight to an integer would be undefined
  // behaviour.
  const std::pair<float, std::size_t> cases[] = {
      {100, 10}, {1000, 36}, {0, 10}, {-5, 10}, {200, 14}, {NAN, 10}, {1e30f, 36}};
  for (const auto& [width, chars] : cases) EXPECT_EQ(file_chip_name_chars(width), chars) << width;
  EXPECT_EQ(file_chip_name("src/dir/main.rs"), "main.rs");
  EXPECT_EQ(file_chip_name("C:\\x\\y.txt"), "y.txt");
  EXPECT_EQ(file_chip_name("plain"), "plain");
}

// One call at a time into a tally: which labels count, and what their
// output adds.
TEST(FileChanges, TallyOfSingleCalls) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> calls;  // label, output
    std::vector<FileChangeRow> want;
  };
  // Tool names are matched with their case, a label without a path gives no row, and only lines
  // starting with "+ " or "- " are counted, so "+text" is not.
  const std::vector<Case> cases = {
      {{{"Read a.rs", "+ x\n"}}, {}},
      {{{"edit a.rs", "+ x\n"}}, {}},
      {{{"EDIT a.rs", "+ x\n"}}, {}},
      {{{"Edit a.rs", "+ x\n- y\n"}, {"Edit a.rs", "+ z\n"}, {"Write b.rs", "+ w\n"}},
       {{"a.rs", 2, 1}, {"b.rs", 1, 0}}},
      {{{"Edit", "+ x\n"}}, {}},
      {{{"Edit   ", "+ x\n"}}, {}},
      // No "+ " or "- " lines: the file still counts as changed.
      {{{"Edit c.rs", "@@ -1 +1 @@\nsame\n"}}, {{"c.rs", 0, 0}}},
      {{{"Edit d.rs", "+text\n-text\n+ real\n"}}, {{"d.rs", 1, 0}}},
      {{{"MultiEdit e.rs (3 edits)", "- a\n- b\n"}}, {{"e.rs", 0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls.front().first);
    std::vector<FileChangeRow> rows;
    for (const auto& [label, output] : c.calls) edit_tool_diff_rows(*notice_tool_entry(label, output).tool, rows);
    EXPECT_EQ(rows, c.want);
  }
}

}  // namespace
}  // namespace vessarin::view_model
