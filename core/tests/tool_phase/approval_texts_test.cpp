/*
 * Pins the wording and parsing rules of the helpers that describe an edit, describe a settings
 * change and derive an allow-list entry from a command. The first and last are table driven: each
 * row passes literal input through a parameterised test and compares the whole result. Edit
 * summaries also depend on the disk, so their fixture supplies a temporary directory. The final
 * test runs recording and loading against one JSON file, because the rule against duplicates only
 * shows across successive calls.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "tool_phase/approval_texts.hpp"
#include "support.hpp"

namespace vessarin::tool_phase {
namespace {

using testing::TempDir;

struct SummaryCase {
  const char* tool;
  const char* args;
  // Holds nullopt where no summary is expected, as for a tool that is not summarised or a
  // MultiEdit whose edits are not an array.
  std::optional<std::string> expected;
};

class EditSummary : public ::testing::TestWithParam<SummaryCase> {
 protected:
  TempDir dir;
};

TEST_P(EditSummary, MatchesTable) {
  // The stream is a temporary, so the file is written and closed before the summary is asked for.
  // Its presence makes the exists.txt row say "Replace" while the new.txt rows say "Create".
  std::ofstream(dir.path() / "exists.txt") << "x";
  const auto& c = GetParam();
  EXPECT_EQ(edit_review_summary(c.tool, Json::parse(c.args), dir.path()), c.expected) << c.tool << " " << c.args;
}

// MultiEdit counts array elements whatever their type, so [1,{},"x"] gives 3. A final newline ends
// a line and does not open another: "a\nb" is 2 lines, "a\n" is 1 and "" is 0. A patch header
// without a path is not counted, and a "patch" of the wrong type is not replaced by a valid
// "input" beside it.
INSTANTIATE_TEST_SUITE_P(
    Table, EditSummary,
    ::testing::Values(
        SummaryCase{"Edit", R"({})", "Update the requested file (replace one section)."},
        SummaryCase{"EditSymbol", R"({})", "Replace the requested item."},
        SummaryCase{"MultiEdit", R"({"edits":[1,{},"x"]})", "Update the requested file (3 replacement(s))."},
        SummaryCase{"MultiEdit", R"({})", std::nullopt},
        SummaryCase{"MultiEdit", R"({"edits":"no"})", std::nullopt},
        SummaryCase{"Write", R"({"file_path":"exists.txt","content":"a\nb"})", "Replace the requested file (2 line(s))."},
        SummaryCase{"Write", R"({"path":"new.txt","content":""})", "Create the requested file (0 line(s))."},
        SummaryCase{"Write", R"({"filename":"new.txt","content":"a\n"})", "Create the requested file (1 line(s))."},
        SummaryCase{"ApplyPatch", R"({"patch":"*** Update File: a\n*** Add File: b\n"})", "Apply a patch to 2 files."},
        SummaryCase{"ApplyPatch", R"({"patch":"*** Delete File: a\r\n"})", "Apply a patch to one file."},
        SummaryCase{"ApplyPatch", R"({"patch":"no headers"})", "Apply a patch to the requested files."},
        SummaryCase{"ApplyPatch", R"({"patch":"*** Add File:\n"})", "Apply a patch to the requested files."},
        SummaryCase{"ApplyPatch", R"({"patch":5,"input":"*** Add File: a\n"})", "Apply a patch to the requested files."},
        SummaryCase{"ApplyPatch", R"({"diff":"*** Add File: a"})", "Apply a patch to one file."},
        SummaryCase{"Read", R"({})", std::nullopt}));

TEST(SettingDescription, KnowsOnlyTheSensitiveKeys) {
  EXPECT_EQ(setting_change_description("permission_mode"), "changes how much the agent can do without asking you");
  EXPECT_EQ(setting_change_description("agent_handles_memory"), setting_change_description("agent_publishes_team_memory"));
  EXPECT_FALSE(setting_change_description("theme"));
  // Keys match case-sensitively.
  EXPECT_FALSE(setting_change_description("Permission_Mode"));
}

struct EntryCase {
  const char* command;
  const char* entry;
};

class AllowListEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(AllowListEntry, IsDerived) { EXPECT_EQ(command_allowlist_entry(GetParam().command), GetParam().entry); }

INSTANTIATE_TEST_SUITE_P(Table, AllowListEntry,
                         ::testing::Values(EntryCase{"git push origin main", "git push"},
                                           EntryCase{"C:\\Tools\\Git.exe status", "git.exe status"},
                                           EntryCase{"rm -rf build", "rm"}, EntryCase{"ls src/app", "ls"},
                                           EntryCase{"cd src && make", "cd src"},
                                           EntryCase{"npm run build:prod", "npm run"},
                                           EntryCase{"  ; ls -la", "ls"}, EntryCase{"curl https://x", "curl"},
                                           EntryCase{"git Push", "git Push"}, EntryCase{"", ""},
                                           EntryCase{" ;; | ", ""}));

TEST(AllowListRecording, NormalisesAndNeverDuplicates) {
  TempDir dir;
  const auto file = dir.path() / "command-allowlist.json";
  const auto store = allowlist_store_at(file);
  const auto ws = dir.path() / "ws";
  std::filesystem::create_directories(ws);
  // Recording lowercases the whole entry and collapses the double space, so this and the later
  // "git push" are the same entry.
  add_command_allowlist_entry(ws, "Git  Push", store);
  EXPECT_EQ(store.load(ws), (std::vector<std::string>{"git push"}));
  // Taken after the first write, so an equal time later shows that adding a known entry leaves the
  // file untouched.
  const auto before = std::filesystem::last_write_time(file);
  add_command_allowlist_entry(ws, "git push", store);
  EXPECT_EQ(store.load(ws), (std::vector<std::string>{"git push"}));
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  // A blank entry is ignored; the list below holds just the two real ones.
  add_command_allowlist_entry(ws, "   ", store);
  add_command_allowlist_entry(ws, "rm", store);
  EXPECT_EQ(store.load(ws), (std::vector<std::string>{"git push", "rm"}));
  // Another workspace's list is separate.
  EXPECT_TRUE(store.load(dir.path()).empty());
}

}  // namespace
}  // namespace vessarin::tool_phase
