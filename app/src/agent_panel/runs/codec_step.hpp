// The panel's side of the codec, in the pass's codec step: the codec's
// inputs gathered from the shown chat, the roster cache, the brain figures
// (kept by codec::CodecStatsCache off the UI thread) and the frame's one
// snapshot of the job table; the memory clean-up check; the codec drawn
// across the top of the main column with its scan lines; and its buttons:
// hide or show and the size (saved by the window after the pass), the
// clean-up broom, the prompt button and delegate area (the bubble switches
// and anchors), and the brain ring with its "In mind" popup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "codec/codec_view.hpp"
#include "codec/panel_side.hpp"
#include "jobs/job_table.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {
struct WorkspaceFileList;
struct RosterCache;

struct ChatChannel;

// The shown chat's link at `now` (the panel clock, seconds): a run is
// Dialing, then Live; without one Standby while it is parked on a job of its
// own (under its session key) that still runs in `workspace_jobs`.
codec::CodecLink codec_link_of(const ChatChannel& chat, std::span<const jobs::BackgroundJobInfo> workspace_jobs,
                               double now);

// What the codec shows this frame. `static_mode`: the window's chrome effects
// are off (reduced effects, or the window scrolls or settles).
struct CodecStepInputs {
  std::optional<std::filesystem::path> workspace;
  bool static_mode = false;
  std::uint32_t repaint_interval_ms = 50;
};
codec::CodecView codec_view_of(PanelServices& panel, RosterCache& roster, ChatChannel& chat,
                               std::shared_ptr<codec::CodecPanelSide>& codec_side, ui::Context& ctx,
                               const CodecStepInputs& in);

// The sub-agent tiles of the shown chat at `now`: its Delegate calls since
// the run began, while it runs and for the linger after the last one ended
// (asking for the frame that takes them away).
std::vector<codec::DelegateTile> codec_delegate_tiles(PanelServices& panel, RosterCache& roster, ChatChannel& chat, ui::Context& ctx, double now);

// Draws the codec at the top of `region` and carries out its settings
// clicks; the height it takes above the transcript.
float step_codec_panel(PanelServices& panel, RosterCache& roster, ChatChannel& chat,
                       std::shared_ptr<codec::CodecPanelSide>& codec_side, ui::Context& ctx, const ui::Rect& region,
                       const CodecStepInputs& in);

// The settings clicks of one frame: the hide or show button flips
// `codec_collapsed`, the size toggle flips `codec_size`; either marks the
// pair for the window's save.
void apply_codec_clicks(PanelServices& panel, bool visibility_clicked, bool size_clicked);

// The panel's codec side, made on first use: its figures jobs wake `ctx`.
codec::CodecPanelSide& codec_side_of(std::shared_ptr<codec::CodecPanelSide>& codec_side, const ui::Context& ctx);

// The shown chat's agent as the roster cache holds it (level, experience
// bar, reliability as mastery); zero without an agent. An agent the cache
// does not hold yet counts by its runs alone.
codec::AgentFigures agent_figures_of(const RosterCache& roster, const ChatChannel& chat);

// The memory clean-up check of the frame, with a project open: takes its
// answers and starts a new check when the memory store changed; the codec's
// broom shows `cleanup_recommended`.
void check_memory_cleanup(std::shared_ptr<codec::CodecPanelSide>& codec_side, WorkspaceFileList& file_list, ui::Context& ctx, const std::filesystem::path& workspace);

// The bubble switches after the codec drew: the anchors follow the layout;
// a delegate click or a prompt click flips its bubble and closes the other
// (opening the prompt bubble starts at the latest prompt); a bubble whose
// button is gone closes.
void apply_bubble_clicks(std::shared_ptr<codec::CodecPanelSide>& codec_side, const codec::CodecLayout& layout, bool prompt_clicked);

}  // namespace vessarin::agent_panel
