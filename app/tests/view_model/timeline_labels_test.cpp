/*
 * Checks the functions that turn transcript tool calls into what the timeline shows: labels, glyph
 * numbers, group titles, activity lines, durations, line widths and which rows start open. Two
 * helpers from chat_text, which match an agent's handle and read one out of a delegate summary,
 * are checked first. The simple mappings are tables of input and expected value. The group tests
 * build calls with tool() and pass them as vectors of pointers, so the calls have to stay alive
 * and in place while a vector is in use.
 */
#include "view_model/timeline_labels.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "chat_text/text_helpers.hpp"

namespace vessarin::view_model {
namespace {

using sessions::ToolStatus;
using sessions::TranscriptTool;

TEST(AgentAnswersTo, Table) {
  struct Case {
    std::string_view id, name, cls, handle;
    bool want;
  };
  // The handle is trimmed and compared without regard to case against name, class and id, and a
  // prefix such as "Mir" is no match. Some handles are aliases: "reviewer" reaches an auditor but
  // not an engineer, and "lead" follows the id agt_lead, not the class, so the architect agt_2
  // does not answer. A blank handle has to fail before the comparison, as "   " trims to the same
  // empty text as the nameless agent's name.
  const Case cases[] = {
      {"agt_1", "Scout", "scout", "  Scout  ", true},
      {"agt_1", "Mira", "engineer", "mIRA", true},
      {"agt_1", "Mira", "engineer", "ENGINEER", true},
      {"agt_1", "Mira", "engineer", "AGT_1", true},
      {"agt_1", "Mira", "auditor", "reviewer", true},
      {"agt_1", "Mira", "engineer", "reviewer", false},
      {"agt_lead", "Mira", "architect", "lead", true},
      {"agt_2", "Mira", "architect", "lead", false},
      {"agt_1", "Mira", "engineer", "", false},
      {"agt_1", "", "engineer", "   ", false},
      {"agt_1", "Mira", "engineer", "Mir", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chat_text::agent_answers_to(c.id, c.name, c.cls, c.handle), c.want) << c.handle;
  }
}

TEST(DelegateHandle, Table) {
  // The handle runs from the arrow to the next colon or second arrow and is trimmed. Only the
  // U+2192 arrow after the word Delegate counts, so the ASCII "->" gives nothing, and an empty
  // name before the colon gives nullopt, not an empty string.
  EXPECT_EQ(chat_text::delegate_handle("Delegate \u2192 Scout: review"), "Scout");
  EXPECT_EQ(chat_text::delegate_handle("Delegate \u2192  Scout \u2192 extra"), "Scout");
  EXPECT_EQ(chat_text::delegate_handle("Delegate -> Scout: review"), std::nullopt);
  EXPECT_EQ(chat_text::delegate_handle("Handoff \u2192 Scout: review"), std::nullopt);
  EXPECT_EQ(chat_text::delegate_handle("Delegat"), std::nullopt);
  EXPECT_EQ(chat_text::delegate_handle("Delegate \u2192 : task"), std::nullopt);
  EXPECT_EQ(chat_text::delegate_handle(""), std::nullopt);
}

TEST(ToolActionLabel, Table) {
  // Words match whole and by case: "read" gets the fallback although "Read" is a known word
  // elsewhere in these tests. The empty word and a full mcp name also end in "Completed action".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Ask", "Asked for input"},
      {"ReadExternal", "Read file"},
      {"References", "Searched workspace"},
      {"MultiEdit", "Updated files"},
      {"CiWatch", "Ran command"},
      {"BashKill", "Stopped background task"},
      {"BashOutput", "Collected command output"},
      {"Delegate", "Delegate"},
      {"SkillsList", "Consulted skills"},
      {"VessarinPrepare", "Consulted project memory"},
      {"MemoryPromoteTeam", "Staged memory in the local team brain"},
      {"MemoryPublishTeam", "Published exact team outbox content"},
      {"WikiAppendLog", "Recorded project activity"},
      {"MissionTodos", "Updated mission checklist"},
      {"CampaignDraft", "Planned campaign"},
      {"BrainSearch", "Completed action"},
      {"read", "Completed action"},
      {"", "Completed action"},
      {"mcp__x__y", "Completed action"},
  };
  for (const auto& [word, label] : cases) EXPECT_EQ(tool_action_label(word), label) << word;
}

TEST(ActionGlyph, Table) {
  const std::pair<std::string_view, std::uint8_t> cases[] = {
      {"Read", 4},       {"Grep", 0},   {"WorkspaceSymbols", 0}, {"Edit", 1},     {"Write", 1},
      {"MultiEdit", 3},  {"ApplyPatch", 3}, {"Bash", 2},         {"Verify", 3},   {"MemoryRecall", 5},
      {"MemoryRemember", 6}, {"Unknown", 3}, {"", 3},
  };
  for (const auto& [word, glyph] : cases) {
    TranscriptTool t;
    t.name = std::string(word);
    t.summary = std::string(word) + " x";
    EXPECT_EQ(action_glyph(t, word), glyph) << word;
  }
  TranscriptTool mcp;
  mcp.name = "mcp__git__log";
  mcp.summary = "git \u2192 log";
  // The word passed is the middle part of the mcp name, and the result is 7 instead of the 3 that
  // an unlisted word gets above.
  EXPECT_EQ(action_glyph(mcp, "git"), 7);
}

TEST(GroupTitles, ActiveAndDone) {
  EXPECT_EQ(group_title(ActivityClass::Explore, true), "Searching workspace");
  EXPECT_EQ(group_title(ActivityClass::Explore, false), "Searched workspace");
  EXPECT_EQ(group_title(ActivityClass::ConsultMemory, false), "Consulted memory");
  EXPECT_EQ(group_title(ActivityClass::Delegate, true), "Consulting specialists");
  EXPECT_EQ(group_title(ActivityClass::Other, false), "Coordinated work");
  EXPECT_EQ(group_glyph(ActivityClass::Explore), 0);
  EXPECT_EQ(group_glyph(ActivityClass::ConsultMemory), 5);
  EXPECT_EQ(group_glyph(ActivityClass::Delegate), 3);
}

TEST(LineWidths, CharsByWidth) {
  // Widths are clamped at both ends: details to 18 and 140 characters, tool labels to 8 and 30,
  // and group lines to at most 96. Zero and negative widths give the lower bound.
  EXPECT_EQ(detail_line_chars(100), 18u);
  EXPECT_EQ(detail_line_chars(400), 55u);
  EXPECT_EQ(detail_line_chars(1000), 140u);
  EXPECT_EQ(detail_line_chars(0), 18u);
  EXPECT_EQ(detail_line_chars(-50), 18u);
  EXPECT_EQ(detail_line_chars(1e9f), 140u);
  EXPECT_EQ(tool_label_chars(100), 8u);
  EXPECT_EQ(tool_label_chars(400), 18u);
  EXPECT_EQ(tool_label_chars(643), 30u);
  // NaN compares false with everything, so it can slip through a plain clamp, and converting it to
  // an integer is undefined. The lower bound is expected instead.
  EXPECT_EQ(tool_label_chars(std::numeric_limits<float>::quiet_NaN()), 8u);
  EXPECT_EQ(group_line_chars(1e9f), 96u);
}

TranscriptTool tool(std::string summary, ToolStatus status, std::optional<std::uint64_t> ms = std::nullopt) {
  TranscriptTool t;
  // The name is taken from the summary before the summary is moved away; the other way round it
  // would be read from a moved-from string.
  t.name = std::string(action_word(summary));
  t.summary = std::move(summary);
  t.status = status;
  t.elapsed_ms = ms;
  return t;
}

TEST(OpenRules, SingleRowsAndMembers) {
  // A finished edit opens, while a finished search or command stays closed. Running opens a
  // command, and failure opens even a search.
  EXPECT_TRUE(tool_row_opens_by_default(tool("Edit a.cpp", ToolStatus::Done, 5)));
  EXPECT_FALSE(tool_row_opens_by_default(tool("Grep foo", ToolStatus::Done, 5)));
  EXPECT_TRUE(tool_row_opens_by_default(tool("Bash make", ToolStatus::Running)));
  EXPECT_FALSE(tool_row_opens_by_default(tool("Bash make", ToolStatus::Done, 5)));
  EXPECT_TRUE(tool_row_opens_by_default(tool("Grep foo", ToolStatus::Failed, 5)));
  EXPECT_TRUE(group_member_opens_by_default(tool("Delegate \u2192 Scout: x", ToolStatus::Running)));
  // Inside a group, running alone does not open a search, but a running delegate opens and so does
  // a failed call.
  EXPECT_FALSE(group_member_opens_by_default(tool("Grep foo", ToolStatus::Running)));
  EXPECT_TRUE(group_member_opens_by_default(tool("Grep foo", ToolStatus::Failed, 1)));
}

TEST(GroupLine, ActiveAndDone) {
  auto a = tool("Grep alpha", ToolStatus::Done, 400);
  auto b = tool("Grep beta", ToolStatus::Running);
  b.progress = {"scanning src", "scanning tests"};
  auto c = tool("Grep gamma", ToolStatus::Done, 300);
  std::vector<const TranscriptTool*> m{&a, &b, &c};
  EXPECT_TRUE(group_running(m));
  // The line is the last progress entry of the running call, not its summary and not its first
  // entry.
  EXPECT_EQ(group_activity_line(ActivityClass::Explore, true, m), "scanning tests");
  // One member has no elapsed time yet, so the group has no duration, although the other two do.
  EXPECT_EQ(group_duration_ms(m), std::nullopt);

  // Five finished searches with two intents.
  std::vector<TranscriptTool> five;
  for (int i = 0; i < 5; ++i) five.push_back(tool(i % 2 ? "Grep alpha" : "Grep beta", ToolStatus::Done, 1));
  std::vector<const TranscriptTool*> fm;
  // The pointers are taken once all five are in place, because push_back may move the elements and
  // leave earlier pointers dangling.
  for (auto& t : five) fm.push_back(&t);
  const std::string line = group_activity_line(ActivityClass::Explore, false, fm);
  // Three calls search beta and two alpha. The two distinct intents are shown, joined by a middle
  // dot, and 5 calls less 2 shown leaves +3.
  EXPECT_TRUE(line.ends_with(" +3")) << line;
  EXPECT_NE(line.find(" \u00B7 "), std::string::npos) << line;

  auto d1 = tool("Delegate \u2192 Scout: review", ToolStatus::Running);
  auto d2 = tool("Delegate \u2192 Mira: review", ToolStatus::Done, 10);
  std::vector<const TranscriptTool*> dm{&d1, &d2};
  // Only the delegate still running is named; Mira has finished. With no running member left, an
  // active group falls back to the general sentence below.
  EXPECT_EQ(group_activity_line(ActivityClass::Delegate, true, dm), "Waiting for Scout\u2026");
  std::vector<const TranscriptTool*> dm2{&d2};
  EXPECT_EQ(group_activity_line(ActivityClass::Delegate, true, dm2), "Waiting for specialist results\u2026");
  EXPECT_EQ(group_activity_line(ActivityClass::Explore, true, {}), "");
}

TEST(GroupDuration, EarliestStartToLatestEnd) {
  // A fixed point on the clock, not now(), keeps the arithmetic the same on each run.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  auto a = tool("Grep a", ToolStatus::Done, 400);
  auto b = tool("Grep b", ToolStatus::Done, 1000);
  auto c = tool("Grep c", ToolStatus::Done, 300);
  a.started = t0;
  b.started = t0 + std::chrono::milliseconds(200);
  c.started = t0 + std::chrono::milliseconds(900);
  std::vector<const TranscriptTool*> m{&a, &b, &c};
  // The ends are 400, 200 + 1000 = 1200 and 900 + 300 = 1200 ms after t0, so the span is 1200.
  // Adding up the calls would give 1700, and the longest alone 1000.
  EXPECT_EQ(group_duration_ms(m), 1200u);
  // Reopened from disk: no start times, the longest call.
  a.started.reset();
  b.started.reset();
  c.started.reset();
  EXPECT_EQ(group_duration_ms(m), 1000u);
  // A start far in the future and a huge duration neither wrap nor throw.
  a.started = t0 + std::chrono::hours(1000);
  a.elapsed_ms = std::numeric_limits<std::uint64_t>::max();
  // Only the presence of a value is checked. The maximum of an unsigned 64-bit count does not fit
  // a signed one, so adding it to a start time unguarded would overflow.
  EXPECT_TRUE(group_duration_ms(m).has_value());
}

}  // namespace
}  // namespace vessarin::view_model
