/*
 * Checks the short line that tells what the agent is doing, which live_status_line derives from
 * the last transcript entry. For a running call it looks for something specific first, such as a
 * progress line or the call's intent, and falls back to a general phrase for that tool. The last
 * test checks the source of those phrases directly: tool_status_kind groups tools by name, and
 * running_status_text and finished_status_label give the wording.
 */
#include "chat_text/live_status.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "sessions/transcript.hpp"

namespace vessarin::chat_text {
namespace {

using sessions::EntryRole;
using sessions::ToolStatus;
using sessions::TranscriptEntry;

// Leaves the tool record unset. With the role Tool this makes the entry without a record, for
// which no status line is expected.
TranscriptEntry live_entry(EntryRole role, std::string text = {}) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

// The progress lines are given oldest first, and the status line is taken from the last of them.
TranscriptEntry live_tool(std::string name, std::string summary, ToolStatus status,
                          std::vector<std::string> progress = {}) {
  TranscriptEntry e = live_entry(EntryRole::Tool);
  sessions::TranscriptTool t;
  t.name = std::move(name);
  t.summary = std::move(summary);
  t.status = status;
  t.progress = std::move(progress);
  e.tool = std::move(t);
  return e;
}

TEST(LiveStatusLine, ByTheLastEntry) {
  struct Case {
    const char* what;
    TranscriptEntry last;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"prompt", live_entry(EntryRole::User, "fix it"), "Connecting to the agent…"},
      {"empty reply", live_entry(EntryRole::Assistant, "  \n"), "Connecting to the agent…"},
      {"streaming reply", live_entry(EntryRole::Assistant, "Looking"), std::nullopt},
      {"reasoning", live_entry(EntryRole::Reasoning, "hm"), "Thinking through the work…"},
      {"summary", live_entry(EntryRole::Summary, "completed"), "Continuing the task…"},
      {"note", live_entry(EntryRole::Note, "hook ran"), "Continuing the task…"},
      {"error", live_entry(EntryRole::Error, "boom"), "Continuing the task…"},
      {"tool without record", live_entry(EntryRole::Tool, "x"), std::nullopt},
      {"finished call", live_tool("Read", "Read {}", ToolStatus::Done), "Continuing the task…"},
      {"failed call", live_tool("Read", "Read {}", ToolStatus::Failed), "Checking a result before continuing…"},
      {"progress line", live_tool("Grep", "Grep {}", ToolStatus::Running, {"first", "Scanning src/"}), "Scanning src/"},
      {"progress is the name", live_tool("Grep", "Grep {}", ToolStatus::Running, {"grep"}), "Reviewing project files…"},
      {"intent the workspace", live_tool("Grep", R"(Grep {"query":"the workspace"})", ToolStatus::Running),
       "Reviewing project files…"},
      {"intent", live_tool("Grep", R"(Grep {"query":"TODO markers"})", ToolStatus::Running), "TODO markers"},
      {"edit without intent", live_tool("Edit", "Edit", ToolStatus::Running), "Updating project files…"},
      {"mission", live_tool("MissionClaim", "MissionClaim", ToolStatus::Running), "Updating the work plan…"},
      {"campaign draft", live_tool("CampaignDraft", "CampaignDraft", ToolStatus::Running), "Planning the work…"},
      {"brain search", live_tool("BrainSearch", "BrainSearch", ToolStatus::Running), "Reviewing project context…"},
      {"other tool", live_tool("WebFetch", "WebFetch", ToolStatus::Running), "Working on the task…"},
      {"delegate", live_tool("Delegate", "Delegate → Scout: check the tests", ToolStatus::Running),
       "Waiting for Scout…"},
      {"load tools", live_tool("LoadTools", "LoadTools", ToolStatus::Running), "Continuing the task…"},
      {"empty progress line", live_tool("Bash", "Bash", ToolStatus::Running, {""}), "Running checks…"},
      {"progress holding tok and tool", live_tool("Bash", "Bash", ToolStatus::Running, {"tok tool"}), "tok tool"},
  };
  for (const Case& c : cases) {
    // A prompt stands before the entry under test, so a result taken from the first entry would
    // show as "Connecting to the agent…" in the wrong rows.
    const std::vector<TranscriptEntry> entries = {live_entry(EntryRole::User, "go"), c.last};
    EXPECT_EQ(live_status_line(entries), c.want) << c.what;
  }
  // An empty transcript has no last entry to read and gives no line, not the connecting text.
  EXPECT_EQ(live_status_line({}), std::nullopt);
}

TEST(LiveStatusLine, ALongProgressLineIsCutAndItsEllipsisSpelledOut) {
  const std::string line(200, 'a');
  const std::vector<TranscriptEntry> entries = {live_tool("Bash", "Bash", ToolStatus::Running, {line})};
  const auto got = live_status_line(entries);
  ASSERT_TRUE(got);
  // The 200 letters are first cut to 120 characters, 119 letters and one ellipsis character. That
  // character is then written as three dots, so the final line has 122 characters.
  EXPECT_EQ(*got, std::string(119, 'a') + "...");
}

TEST(ToolStatusKind, NamesAndPhrases) {
  struct Case {
    const char* name;
    ToolStatusKind kind;
    const char* running;
    const char* finished;
  };
  // Names are matched with their case, so "read" is an unknown tool. The phrase can differ within
  // one kind: Read and ApplyPatch are both ProjectFiles, yet one reviews and the other updates.
  // "Campaig" guards the prefix match, which must not accept a name one letter short. Delegate
  // gets a general phrase here because these functions see the name and no summary that could tell
  // the specialist.
  const Case cases[] = {
      {"Read", ToolStatusKind::ProjectFiles, "Reviewing project files…", "Reviewed project files"},
      {"ApplyPatch", ToolStatusKind::ProjectFiles, "Updating project files…", "Updated project files"},
      {"EditSymbol", ToolStatusKind::ProjectFiles, "Updating project files…", "Updated project files"},
      {"HalvicorPrepare", ToolStatusKind::ProjectContext, "Reviewing project context…", "Reviewed project context"},
      {"CiWatch", ToolStatusKind::Checks, "Running checks…", "Ran checks"},
      {"CampaignPlan", ToolStatusKind::WorkPlan, "Planning the work…", "Planned the work"},
      {"Mission", ToolStatusKind::WorkPlan, "Updating the work plan…", "Updated the work plan"},
      {"Campaign", ToolStatusKind::WorkPlan, "Updating the work plan…", "Updated the work plan"},
      {"Campaig", ToolStatusKind::OtherAction, "Working on the task…", "Completed an action"},
      {"Delegate", ToolStatusKind::SpecialistCall, "Consulting a specialist…", "Consulted a specialist"},
      {"read", ToolStatusKind::OtherAction, "Working on the task…", "Completed an action"},
      {"", ToolStatusKind::OtherAction, "Working on the task…", "Completed an action"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool_status_kind(c.name), c.kind) << c.name;
    EXPECT_EQ(running_status_text(c.name), c.running) << c.name;
    EXPECT_EQ(finished_status_label(c.name), c.finished) << c.name;
  }
}

}  // namespace
}  // namespace vessarin::chat_text
