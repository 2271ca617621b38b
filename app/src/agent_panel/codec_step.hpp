// The panel's side of the codec, in the pass's codec step: the codec's
// inputs gathered from the shown chat, the roster cache and the frame's one
// snapshot of the job table; the codec drawn across the top of the main
// column; and the two clicks that change its settings (hide or show, and
// its size), which the window saves after the pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "agent_panel/agent_panel.hpp"
#include "codec/codec_view.hpp"
#include "jobs/job_table.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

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
codec::CodecView codec_view_of(AgentPanel& panel, ui::Context& ctx, const CodecStepInputs& in);

// Draws the codec at the top of `region` and carries out its settings
// clicks; the height it takes above the transcript.
float step_codec_panel(AgentPanel& panel, ui::Context& ctx, const ui::Rect& region, const CodecStepInputs& in);

// The settings clicks of one frame: the hide or show button flips
// `codec_collapsed`, the size toggle flips `codec_size`; either marks the
// pair for the window's save.
void apply_codec_clicks(AgentPanel& panel, bool visibility_clicked, bool size_clicked);

}  // namespace vessarin::agent_panel
