/*
 * Checks how a tool call is sorted and summed up for display: its kind from the tool's name, its
 * file from the call summary, and its added and removed lines from the result text. The file name
 * builds on the extracted path, so a summary that yields no path yields no name either.
 */
#include "chat_text/tool_actions.hpp"

#include <gtest/gtest.h>

namespace vessarin::chat_text {
namespace {

TEST(ClassifyToolAction, Table) {
  // Names match exactly, so "bash" and "Read " with a trailing blank both fall to Other.
  const std::pair<std::string, ToolActionKind> cases[] = {
      {"Edit", ToolActionKind::Edit},        {"Write", ToolActionKind::Edit},
      {"MultiEdit", ToolActionKind::Edit},   {"ApplyPatch", ToolActionKind::Edit},
      {"EditSymbol", ToolActionKind::Edit},  {"Read", ToolActionKind::Read},
      {"Grep", ToolActionKind::Read},        {"Glob", ToolActionKind::Read},
      {"RepoMap", ToolActionKind::Read},     {"Callers", ToolActionKind::Read},
      {"ReadSymbol", ToolActionKind::Read},  {"CodeSearch", ToolActionKind::Read},
      {"Definition", ToolActionKind::Read},  {"References", ToolActionKind::Read},
      {"Bash", ToolActionKind::Run},         {"Verify", ToolActionKind::Run},
      {"CiWatch", ToolActionKind::Run},      {"bash", ToolActionKind::Other},
      {"WebFetch", ToolActionKind::Other},   {"", ToolActionKind::Other},
      {"Read ", ToolActionKind::Other},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(classify_tool_action(name), want) << name;
}

TEST(PathFromCallSummary, Table) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Read src/lib.rs (lines 1-40)", "src/lib.rs"},
      {"Edit src/main.rs (3 edits)", "src/main.rs"},
      {"MultiEdit a/b.cpp (2 edits)", "a/b.cpp"},
      {"Write  notes.md  ", "notes.md"},
      {"  Read\tx.txt", "x.txt"},
      {"Read my file.txt", "my file.txt"},
      {"Read", std::nullopt},
      {"Read   ", std::nullopt},
      // The cut needs a blank before the parenthesis.
      {"Read (lines 1-4)", "(lines 1-4)"},
      {"Readme x", std::nullopt},
      {"Grep foo", std::nullopt},
      {"read x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [summary, want] : cases) EXPECT_EQ(path_from_call_summary(summary), want) << summary;
}

TEST(DisplayFileName, Table) {
  // Both slash kinds separate folders. "dir/" has nothing after its slash, so the whole path is
  // shown instead of an empty name.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Read src/lib.rs (lines 1-40)", "lib.rs"},
      {"Edit C:\\work\\main.cpp", "main.cpp"},
      {"Write plain.txt", "plain.txt"},
      {"Write dir/", "dir/"},
      {"Bash ls", std::nullopt},
  };
  for (const auto& [summary, want] : cases) EXPECT_EQ(display_file_name(summary), want) << summary;
}

TEST(CountDiffLines, Table) {
  EXPECT_EQ(count_diff_lines(""), (DiffLineCounts{0, 0}));
  // A sign counts only with a blank after it: "+", "-", "+x" and the "@@" line are passed over,
  // leaving two added and one removed.
  EXPECT_EQ(count_diff_lines("Edited src/a.rs\n+ one\n+ two\n- old\n  same\n+\n-\n+x\n@@ -1 +1 @@"),
            (DiffLineCounts{2, 1}));
  EXPECT_EQ(count_diff_lines("- a\r\n+ b\r\n"), (DiffLineCounts{1, 1}));
  EXPECT_EQ(count_diff_lines("+ "), (DiffLineCounts{1, 0}));
}

}  // namespace
}  // namespace vessarin::chat_text
