// The Agents view of the side bar and the agents centre: the header with the
// roster actions, the status line, the roster list with the premade
// specialists and the default team's missing members, and the three modals
// (the agent editor, its unsaved-changes question, the class manager). Each
// piece writes at most one RosterAction into the frame's slot; the view
// carries it out once, after everything is drawn.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// `AgentsTabState` (`agents_state.hpp`: roster, premade specialists, classes and levels as loaded, the editor's
// fields and baseline, the class manager, the pending delete, the status line, the loaded marker) and
// `apply_roster_action`, every write through the engine's roster writers. The files are read and written by jobs
// (`ensure_agents_loaded` asks, `take_roster_answers` takes the answers on a later frame); one write runs at a
// time and the view's writing controls wait, disabled, for its answer. The editor's seven expression portraits
// come from `pick_agent_portrait` (zenity's file selection by default; the header check, the decode and the PNG
// write on the blocking pool; `drain_portrait_picks` takes the answers on a later frame). Choices inside its modals
// are radio rows and lists, since a combo's list is a popup.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents_view/agents_state.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agents_view {

// What a frame of the view is handed besides its state.
struct AgentsFrame {
  std::optional<stdfs::path> workspace;
  // The model routes the editor offers for an agent's default route.
  std::vector<std::string> routes;
};

// Status and error texts.
inline constexpr ui::Color32 kStatusRed = ui::Color32::rgb(0xff, 0x6b, 0x6b);
inline constexpr std::string_view kFollowSelectionLabel = "follow the selection";
inline constexpr std::string_view kFollowClassLabel = "follow class";

// The whole side-bar view (scope "agents.ui").
void draw_agents_view(ui::Context& ctx, AgentsTabState& state, const AgentsFrame& frame,
                      const AgentsServices& services);
// The agents centre: a short introduction to the roster.
void draw_agents_intro(ui::Context& ctx, const std::optional<stdfs::path>& workspace, const AgentsTabState& state);

// The pieces the view is made of.
void draw_roster_actions(ActionSlot& slot, AgentsTabState& state);
void draw_reset_team_confirm(ActionSlot& slot, bool& open);
void draw_agents_tab(ActionSlot& slot, AgentsTabState& state, const AgentsFrame& frame);
void draw_agent_editor_body(ui::Context& ctx, AgentsTabState& state, std::string_view title,
                            agent::ToolPosture posture, bool dirty, const AgentsFrame& frame, ActionSlot& slot);
void draw_agent_class_manager_header();
void draw_agent_class_row(ActionSlot& slot, const AgentsTabState& state, std::size_t index);
void draw_agent_class_form(AgentsTabState& state);
void draw_reset_builtins(ActionSlot& slot, bool writing = false);

// The three modals.
void draw_agent_editor_modal(ui::Context& ctx, AgentsTabState& state, const AgentsFrame& frame, ActionSlot& slot);
void draw_discard_confirm_modal(ui::Context& ctx, const AgentsTabState& state, ActionSlot& slot);
void draw_class_manager_modal(ui::Context& ctx, AgentsTabState& state, ActionSlot& slot);

}  // namespace vessarin::agents_view
