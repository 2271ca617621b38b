// The agent panel's per-frame pass, AgentPanel::ui: its parts run in a fixed
// order from one list (`kPassParts` in pass/pass_parts.cpp), one function
// each, so every subsystem that joins the pass has one place to join. In
// order: the "agent.ui" scope; the settings copy and model label; the event
// drain (the only one); the lead chat; the phone's frames; the phone mirror;
// upkeep, session restore and the operator queue; campaign hand-off and
// dispatches; automations and wake-ups; phone prompts, the pending prompt and
// the composer; the repaint rate, the codec and its bubbles; the rail, the
// close confirmation and the mission card; the transcript; the end, where the
// chats' saves are written.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The agent panel's per-frame pass: `AgentPanel::ui` (`app/src/agent_panel/agent_panel_pass.cpp`; its parts in `agent_panel/pass/pass_parts.cpp`), run by the frame
// in the `agent_panel` region (`AgentSide::frame`, right of the drag edge) with `AgentPanel::PassInputs`. Its
// parts are one function each (`step_settings_copy`, `step_drain_events`, `step_lead_chat`,
// `step_phone_commands`, `step_phone_mirror`, `step_restore_session`, `step_roster`, `step_operator_queue`,
// `step_campaign_and_dispatch`, `step_automations`, `step_prompts_and_composer`, `step_codec`,
// `step_rail_and_mission_card`, `step_transcript`); a subsystem joins the pass in its step, and a step still
// waiting names its subsystem there. The pass records the steps it ran (`last_pass_steps`). Chats and the rail:
// `agent_panel/parts/channel_tabs.hpp` (`build_channel_tabs`, `channel_label`, `channel_initials`, `apply_rail_outcomes`,
// `close_channel`, the "close-chat-confirm" modal, `next_session_key` "ses-{pid}-{n}") and
// `agent_panel/parts/agent_rail.hpp` (the 48-point "agent_channel_tabs" rail: project chips, "+", tiles). Upkeep:
// `agent_panel/parts/panel_upkeep.hpp` (`ensure_chat_workspace`, `AgentPanel::refresh_roster` with the injectable
// `avatar_uploader`, also called by the logic pass on an agents.json change: a job reads the roster, the stats and
// the icons' pictures, `AgentPanel::take_roster` applies the last ask's answer and makes the textures;
// `publish_suppress_chrome_fx` / `chrome_fx_suppressed` over "agent_suppress_chrome_fx" in the window's memory;
// `set_repaint_interval`).
// The codec: `agent_panel/runs/codec_step.hpp` (`codec_view_of` from the shown chat, the roster cache, the brain
// figures of `codec::CodecStatsCache` and the frame's one job-table snapshot; `check_memory_cleanup` over
// `codec::MemoryCleanupCheck`; `step_codec_panel` draws `codec::codec_ui` across the top of the main column, whose
// height becomes `PanelPassLayout::used_top` so the transcript starts below it, paints its scan lines, flips
// `codec_collapsed` and `codec_size` on its clicks for the window's save, queues the memory review from the broom,
// keeps the anchors and bubble switches in `AgentPanel::codec_side`, and opens the "In mind" popup from the brain
// ring); then the bubbles (`codec_bubbles/bubbles.hpp`: the prompt bubble, the delegate bubble) and
// the ask bubble, all in one frame shape hanging from the codec's portraits.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/agent_rail.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

// What the window gives the pass each frame.
struct AgentPanel::PassInputs {
  // The open project's root; none when no project is open.
  std::optional<std::filesystem::path> workspace;
  // The operator's model and agent mode settings (the phone may change them).
  std::string agent_model;
  settings::PermissionMode agent_mode = settings::PermissionMode::AcceptEdits;
  // Chrome effects are off this frame (reduced effects, or the window scrolls).
  bool suppress_chrome_fx = false;
  // The window has input focus.
  bool focused = true;
  // The window's projects for the rail's chips, and the accent colour.
  std::vector<ProjectEntry> projects;
  std::optional<ui::Color32> accent;
  // Skip the drawing steps (benchmarks of the pass's logic).
  bool draw = true;
  // The paired phones' frames, and the way back to them; none: no phone
  // companion.
  std::shared_ptr<PhoneInbox> phone;
  // The operator's recent projects: with the open one, the only projects a
  // phone may open.
  std::vector<std::filesystem::path> recents;
  // The project's source-control summary as last read; none: not read (no
  // repository state to show the phones).
  std::shared_ptr<const scm::StatusSnapshot> source_control;
};

// The steps of one pass, in order; the pass records the ones it ran.
enum class PassStep : std::uint8_t {
  Scope,
  SettingsCopy,
  DrainEvents,
  LeadChat,
  PhoneCommands,
  PhoneMirror,
  Upkeep,
  CampaignAndDispatch,
  Automations,
  PromptsAndComposer,
  Codec,
  RailAndMissionCard,
  Transcript,
  End,
};
inline constexpr std::size_t kPassSteps = 14;

// The steps the last pass of `panel` ran, in order (test and diagnostics aid).
std::vector<PassStep> last_pass_steps(const std::vector<std::uint8_t>& trace);

// The rail's width and inner margin.
inline constexpr float kRailWidth = 48;
inline constexpr float kRailMargin = 4;

}  // namespace vessarin::agent_panel
