#include "demo_mode/sample_transcripts.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "ui/icons.hpp"
#include "util/text.hpp"

namespace vessarin::app::demo_mode {

namespace {

using sessions::EntryRole;
using sessions::TranscriptEntry;

TranscriptEntry demo_entry(EntryRole role, std::string text) {
  TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

}  // namespace

TranscriptEntry demo_tool_call_entry(std::string_view id, std::string_view label, double start_s,
                                     std::uint64_t duration_ms, std::string_view preview) {
  TranscriptEntry e = demo_entry(EntryRole::Tool, "");
  sessions::TranscriptTool tool;
  tool.id = std::string(id);
  const std::string_view trimmed = text::trim(label);
  tool.name = std::string(trimmed.substr(0, trimmed.find_first_of(" \t")));
  tool.summary = std::string(label);
  tool.result = std::string(preview);
  tool.status = sessions::ToolStatus::Done;
  tool.elapsed_ms = duration_ms;
  tool.started = std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(start_s)));
  e.tool = std::move(tool);
  return e;
}

TranscriptEntry delegation_card_entry(const DelegationCard& card) {
  TranscriptEntry e = demo_entry(EntryRole::Note, card.title);
  chat_text::DispatchCard dispatch;
  // The card's header names the agent and, after the state chip, the task.
  dispatch.name = card.agent;
  dispatch.detail = card.title;
  if (card.running) {
    dispatch.activity = card.line;
  } else {
    dispatch.summary = card.line;
  }
  dispatch.colour = card.accent;
  dispatch.running = card.running;
  auto notice = std::make_shared<chat_text::NoticeRecords>();
  notice->dispatch = std::move(dispatch);
  e.notice = std::move(notice);
  return e;
}

TranscriptEntry dispatch_line_entry(std::string_view agent) {
  std::string line;
  line += ui::icon_text(ui::Icon::ArrowUp);
  line += "  Dispatched to ";
  line += agent;
  return demo_entry(EntryRole::Note, std::move(line));
}

std::vector<TranscriptEntry> sample_conversation() {
  std::vector<TranscriptEntry> out;
  out.push_back(demo_entry(EntryRole::User,
                           "Turn the agent chat into a single timeline instead of stacked cards, please."));
  out.push_back(demo_entry(EntryRole::Reasoning, "Let me look around the workspace first."));
  out.push_back(demo_tool_call_entry("g1", "Glob app/src/**/*.cpp", 0.0, 132, "214 files"));
  out.push_back(demo_tool_call_entry("gr1", "Grep draw_transcript", 0.2, 74, "3 matches"));
  out.push_back(demo_tool_call_entry("r1", "Read app/src/agent_panel/conversation_host.cpp", 0.4, 88,
                                     "// The conversation host: a chat's transcript drawn with its cards."));
  out.push_back(demo_tool_call_entry("r2", "Read app/src/agent_panel/transcript/timeline_pane.cpp", 0.6, 71,
                                     "// The Timeline: one rail of dots down the chat."));
  out.push_back(demo_entry(EntryRole::Reasoning,
                           "The transcript draws boxed cards; I'll flatten them onto one rail of dots."));
  out.push_back(demo_tool_call_entry("e1", "Edit app/src/agent_panel/conversation_host.cpp", 1.0, 1120,
                                     "- draw_card(row);  + draw_rail_dot(row);  (2,418 → 2,306 bytes)"));
  out.push_back(demo_tool_call_entry("b1", "Bash cmake --build build --target vessarin", 2.2, 4200,
                                     "[412/412] Linking CXX executable bin/vessarin\nexit 0"));
  out.push_back(demo_tool_call_entry("m1", "github → create_issue", 2.9, 540,
                                     "Created issue #42: \u201cWire MCP tool cards into the timeline\u201d."));
  out.push_back(demo_entry(EntryRole::Assistant,
                           "Done \u2014 the chat now shows a single timeline of colored dots. Routine lookups "
                           "collapse into one **Searched workspace** node, while edits and commands each get "
                           "their own highlight."));

  TranscriptEntry summary =
      demo_entry(EntryRole::Summary, "completed \u00b7 5.6s \u00b7 11:18 AM \u00b7 Grok grok-build \u00b7 1.2k tok \u00b7 5 tools");
  agent::RunRecord record;
  record.model = "grok-build";
  record.stop_reason = "completed";
  record.duration_ms = 5600;
  record.tokens_in = 900;
  record.tokens_out = 300;
  record.tokens_total = 1200;
  record.tool_calls = 5;
  record.verify.mission_id = "qst_demo";
  record.verify.mission_title = "Ship timeline rail polish";
  summary.run_record = record;
  chat_text::ProgressionRecord progression;
  progression.name = "Engineer";
  progression.learned.push_back({"lesson", "Size context menus to their rows, not to a fixed popup width."});
  chat_text::MissionXp mission;
  mission.id = "qst_demo";
  mission.title = "Ship timeline rail polish";
  mission.skills.push_back({"ui-polish", 40, 2, 3, 0.7f, true});
  mission.credited.push_back({"mem_demo", "lesson", "Popup sizing lessons shaped this run", 1, 1, 0.62f});
  progression.mission = std::move(mission);
  progression.level = 4;
  progression.xp_before = 0.35f;
  progression.xp_after = 0.6f;
  progression.runs = 12;
  auto notice = std::make_shared<chat_text::NoticeRecords>();
  notice->progression = std::move(progression);
  notice->progression_agent_id = "agt_engineer";
  summary.notice = std::move(notice);
  out.push_back(std::move(summary));
  return out;
}

std::vector<TranscriptEntry> console_preview() {
  std::vector<TranscriptEntry> out;
  out.push_back(demo_entry(EntryRole::User, "add rate limiting to the login endpoint"));
  out.push_back(dispatch_line_entry("Scout"));
  out.push_back(delegation_card_entry(
      {"Scout", "Add login rate limiting",
       "Added a per-IP token-bucket (5/min) in front of the login handler and a 429 response with Retry-After. "
       "Reused the existing middleware chain; no changes to the auth logic itself.",
       {57, 217, 138, 255}, false}));
  out.push_back(demo_entry(EntryRole::User, "now refactor the token refresh into one guarded path"));
  out.push_back(dispatch_line_entry("Engineer"));
  out.push_back(delegation_card_entry({"Engineer", "Refactor token refresh",
                                       "editing src/auth/refresh.ts \u00b7 3 files touched \u00b7 running tests",
                                       {90, 209, 230, 255}, true}));
  return out;
}

}  // namespace vessarin::app::demo_mode
