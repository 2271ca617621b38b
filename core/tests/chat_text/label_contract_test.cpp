// The summaries the tool layer writes for a call are what the transcript
// reads paths, intents and delegate names from. This holds the two sides
// together: a label change that breaks the transcript's reading fails here.
#include <gtest/gtest.h>

#include "chat_text/text_helpers.hpp"
#include "chat_text/tool_actions.hpp"
#include "chat_text/tool_intent.hpp"
#include "tools/base/tool_labels.hpp"
#include "util/json.hpp"

namespace vessarin::chat_text {
namespace {

// Runs the real label code on arguments given as JSON, so each test below reads a summary as the
// tool layer writes it and not a copy typed by hand.
std::string label(std::string_view name, std::string_view args_json) {
  return tools::tool_call_label(name, Json::parse(args_json), {});
}

TEST(ToolLabelContract, FileToolsNameTheirPath) {
  struct Case {
    const char* name;
    const char* args;
    const char* path;
    const char* file;
  };
  // The last row has a blank inside its path, so a reader that stopped at the first blank after
  // the tool name would return "docs/my" and fail. The MultiEdit row checks that the edit count
  // behind the path is not taken as part of it.
  const Case cases[] = {
      {"Read", R"({"file_path":"src/lib.rs","offset":1,"limit":40})", "src/lib.rs", "lib.rs"},
      {"Edit", R"({"file_path":"app/main.cpp","old_string":"a","new_string":"b"})", "app/main.cpp", "main.cpp"},
      {"Write", R"({"file_path":"notes/todo.md","content":"x"})", "notes/todo.md", "todo.md"},
      {"MultiEdit", R"({"file_path":"core/a.hpp","edits":[{},{},{}]})", "core/a.hpp", "a.hpp"},
      {"Read", R"({"file_path":"docs/my notes.txt"})", "docs/my notes.txt", "my notes.txt"},
  };
  for (const auto& c : cases) {
    const std::string summary = label(c.name, c.args);
    SCOPED_TRACE(summary);
    EXPECT_EQ(path_from_call_summary(summary), std::optional<std::string>(c.path));
    EXPECT_EQ(display_file_name(summary), std::optional<std::string>(c.file));
    EXPECT_NE(classify_tool_action(c.name), ToolActionKind::Other);
    // With an empty tool name the answer has to come from the summary alone.
    EXPECT_FALSE(uses_summary_as_label("", summary));
  }
  // Spells out the full label once, so the suffix that the path reader must strip is fixed here:
  // three entries in edits give "(3 edits)".
  EXPECT_EQ(label("MultiEdit", R"({"file_path":"core/a.hpp","edits":[{},{},{}]})"), "MultiEdit core/a.hpp (3 edits)");
}

TEST(ToolLabelContract, SearchAndShellSummariesGiveTheirIntent) {
  const std::string grep = label("Grep", R"({"pattern":"fn main","path":"src"})");
  // A search has a path argument too, but it names where to look, so the summary must not be read
  // as that of a file tool. It stays part of the intent as "path=src".
  EXPECT_EQ(path_from_call_summary(grep), std::nullopt);
  EXPECT_EQ(tool_call_intent(grep), "fn main path=src");
  EXPECT_EQ(classify_tool_action("Grep"), ToolActionKind::Read);
  EXPECT_FALSE(uses_summary_as_label("", grep));

  const std::string bash = label("Bash", R"({"command":"make test"})");
  EXPECT_EQ(tool_call_intent(bash), "make test");
  EXPECT_EQ(classify_tool_action("Bash"), ToolActionKind::Run);
  EXPECT_FALSE(uses_summary_as_label("", bash));
}

TEST(ToolLabelContract, DelegateSummaryNamesItsSpecialistAndTask) {
  // Both halves must be recoverable from one string: the name for the waiting line and the task
  // for the intent, without either running into the other.
  const std::string summary = label("Delegate", R"({"agent":"Scout","task":"fix the flaky tests"})");
  EXPECT_EQ(delegate_target_name(summary), "Scout");
  EXPECT_EQ(waiting_for_label(summary), "Waiting for Scout\u2026");
  EXPECT_EQ(tool_call_intent(summary), "fix the flaky tests");
  EXPECT_FALSE(uses_summary_as_label("", summary));

  // Without an agent the label still fills the name's place, with "best-fit", so the task is found
  // where it is expected.
  const std::string best_fit = label("Delegate", R"({"task":"look around"})");
  EXPECT_EQ(delegate_target_name(best_fit), "best-fit");
  EXPECT_EQ(tool_call_intent(best_fit), "look around");

  // A handoff given no task has its target as the intent.
  const std::string handoff = label("Handoff", R"({"agent":"engineer"})");
  EXPECT_EQ(tool_call_intent(handoff), "engineer");
}

TEST(ToolLabelContract, McpCallsAreShownByTheirSummary) {
  // The same answer is expected with and without the name, so the summary itself must show that it
  // belongs to an MCP call.
  const std::string summary = label("mcp__github__search_issues", R"({"q":"x"})");
  EXPECT_TRUE(uses_summary_as_label("mcp__github__search_issues", summary));
  EXPECT_TRUE(uses_summary_as_label("", summary)) << summary;
}

}  // namespace
}  // namespace vessarin::chat_text
