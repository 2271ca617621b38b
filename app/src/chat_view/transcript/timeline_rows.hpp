// The body of every activity row of the Timeline (thinking, reply, error,
// tool call, group of calls) and the small pieces it is made of: the one
// readable line of a tool call with its status and time, the clickable header
// around it that opens into the call's card, the agent avatar and hover card
// of a delegation, activity groups with their tree of members, the sign-in
// recovery card of an error and its re-sign-in button. Rows only write
// requests into the pane's `ConversationSlots`.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The Timeline's activity rows (`app/src/chat_view/transcript/`), drawn from what their caller passes (entries, a
// display row, the roster with `agent_stats` and portraits); requests land in `ConversationSlots` (`sign_in_action`
// 1/3/5, `file_link`): `timeline_rail.hpp` (`rail_row`, `paint_rail_segment`, `paint_rail_node`, `live_amber`,
// `paint_live_ripple`, `rail_ends`, `timeline_node_look` with `paint_timeline_node`, `highlight_flash_plan` with
// `paint_highlight_flash`, `draw_agent_tail`) and `timeline_rows.hpp` (`draw_timeline_row_body` for Thinking,
// Reply, Error and Tool rows, `draw_activity_group` for ToolGroup rows with members and progress logs drawn only in
// view, `draw_tool_node_header` with `make_row_clickable`, `draw_tool_line`, `draw_tool_call_body`,
// `resolve_delegate_agent` with `draw_agent_avatar` and `draw_agent_hover_card`, the sign-in card
// `draw_auth_recovery_row`/`_text` with the one `draw_resign_in_button`, `draw_change_status_letter`). Their pure
// parts without UI types are `view_model/timeline_labels.hpp` (app) (`tool_action_label`, `action_glyph`, group
// titles, glyphs, lines and durations, open rules, line widths) and `agent_answers_to`/`delegate_handle` in
// `chat_text/text_helpers.hpp`. The probe scene `timeline_rows` (`app/probe/timeline_row_scenes.cpp`) draws them
// from fixtures.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_parts/conversation_slots.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/agent_stats.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "sessions/transcript.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"
#include "view_model/row_index.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel::transcript {

using AgentStatsMap = std::map<std::string, AgentStats, std::less<>>;
using PortraitMap = std::map<std::string, ui::Texture, std::less<>>;

// Status colours of a single tool row's line.
inline constexpr ui::Color32 kLineRunning = ui::Color32::rgb(216, 162, 0);
inline constexpr ui::Color32 kLineOk = ui::Color32::rgb(96, 200, 120);
inline constexpr ui::Color32 kLineFailed = ui::Color32::rgb(224, 112, 112);
ui::Color32 tool_line_color(sessions::ToolStatus status);

// -- Delegations -------------------------------------------------------------

// The roster agent a Delegate call consulted, with its progression.
struct DelegateAgent {
  const agent::roster::Agent* agent = nullptr;
  const ui::TextureHandle* portrait = nullptr;
  std::uint32_t level = 1;
  float reliability = 0;
};

bool agent_answers_to(const agent::roster::Agent& agent, std::string_view handle);
std::string_view agent_class_label(agent::roster::AgentClass cls);
char32_t agent_class_icon(agent::roster::AgentClass cls);

// The first roster agent (in roster order) that answers to the handle of a
// "Delegate → Name: task" summary; its level and reliability from the stats
// (1 and 0 when it has none) and its portrait when it has one.
std::optional<DelegateAgent> resolve_delegate_agent(std::string_view summary,
                                                    std::span<const agent::roster::Agent> roster,
                                                    const AgentStatsMap& stats, const PortraitMap& portraits);

// The avatar (portrait, or a disc in the agent's colour with its class icon)
// at s × s points, with the hover text "{name} · {class} · Lv {level}".
void draw_agent_avatar(ui::Context& ctx, const DelegateAgent& agent, float size);
void draw_agent_hover_card(ui::Context& ctx, const DelegateAgent& agent);
// "{} · Lv {} · reliability {:.0}%".
std::string agent_hover_stats_line(const DelegateAgent& agent);

// -- Tool lines ---------------------------------------------------------------

// The inputs of one tool call's line.
struct ToolLineInputs {
  bool open = false;
  std::optional<DelegateAgent> agent;
  ui::Color32 color;
  const sessions::TranscriptTool* tool = nullptr;
  std::string_view word;  // the first word of the summary
  float width = 1;
};

// The label a line shows: the summary (glyphs filtered) for calls shown by
// their summary, else the action word's label, cut in the middle to what a
// line of the width keeps.
std::string tool_line_label(const sessions::TranscriptTool& tool, std::string_view word, float width);
// The time a line shows: the duration, or the time since the call started.
std::string tool_line_time(const sessions::TranscriptTool& tool);

void draw_tool_line(ui::Context& ctx, const ToolLineInputs& in);

// The call's line and, under it, the detail (activity) line: a link that
// opens the file for Read, Edit, Write and MultiEdit, else plain weak text.
void draw_tool_call_body(ui::Context& ctx, float width, const ToolLineInputs& line, std::string_view tool_name,
                         std::string_view summary, std::string_view detail, ConversationSlots& slots);

struct RowResponse {
  ui::Rect rect;
  bool hovered = false;
  bool clicked = false;
};
// Makes the drawn rectangle clickable; while hovered (and chrome effects are
// on) shows the pointing hand and a rounded outline.
RowResponse make_row_clickable(ui::Context& ctx, const ui::Rect& rect, std::string_view id);

// The framed, clickable header row of one call holding its line and detail.
RowResponse draw_tool_node_header(ui::Context& ctx, const ToolLineInputs& line, std::string_view activity,
                                  ConversationSlots& slots);

// A changed file's status letter (monospace, strong, not selectable).
void draw_change_status_letter(ui::Context& ctx, char32_t letter, ui::Color32 color);

// -- Sign-in recovery ---------------------------------------------------------

struct SignInTexts {
  std::string_view title;
  std::string_view detail;
  std::string_view button;  // after the icon and two spaces
  std::uint8_t request = 0;
};
SignInTexts sign_in_texts(sessions::ProviderKind kind);
inline constexpr std::string_view kResignInHover = "Open the provider sign-in flow, then retry the prompt.";

void draw_auth_recovery_text(ui::Context& ctx, sessions::ProviderKind kind, ui::Color32 color);
// The warning icon, 4 points, then the recovery text.
void draw_auth_recovery_row(ui::Context& ctx, sessions::ProviderKind kind, ui::Color32 color);
// The provider's re-sign-in button; a click gives 1 (Grok), 3 (ChatGPT) or 5 (Copilot).
std::optional<std::uint8_t> draw_resign_in_button(ui::Context& ctx, sessions::ProviderKind kind, ui::Color32 color);

// -- Row bodies ---------------------------------------------------------------

struct TimelineRowInputs {
  vessarin::view_model::TranscriptRow row;
  std::span<const sessions::TranscriptEntry> entries;
  std::optional<std::size_t> streaming_entry;
  std::uint32_t revealed_chars = 0;
  bool live_last = false;
  bool reduced_effects = false;
  MarkdownContext markdown;
  std::span<const agent::roster::Agent> roster;
  const AgentStatsMap* stats = nullptr;
  const PortraitMap* portraits = nullptr;
  bool live_tail = false;  // groups: the row is the live last row
  double thinking_start_seconds = 0;
};

// The call key of a tool record: its id, or the synthetic key of its texts.
std::string call_key(const sessions::TranscriptTool& tool);

void draw_timeline_row_body(ui::Context& ctx, const TimelineRowInputs& in, ConversationSlots& slots);
void draw_activity_group(ui::Context& ctx, const TimelineRowInputs& in, ConversationSlots& slots);

}  // namespace vessarin::agent_panel::transcript
