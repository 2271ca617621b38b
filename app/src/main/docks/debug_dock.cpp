#include "main/docks/debug_dock.hpp"

#include <imgui.h>

#include "dockable_overlay/dock_rules.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app::docks {

void note_repaint_causes(RepaintLog& log, std::uint64_t number, const std::vector<ui::RepaintCause>& causes,
                         std::size_t dropped) {
  if (causes.empty() && dropped == 0) return;
  std::vector<std::string> texts;
  texts.reserve(causes.size());
  for (const ui::RepaintCause& c : causes) texts.push_back(c.text());
  std::string line = perf::format_repaint_causes(texts);
  if (dropped > 0) line += " (+" + std::to_string(dropped) + " more)";
  log.frames.push_back({number, std::move(line)});
  while (log.frames.size() > RepaintLog::kFramesKept) log.frames.pop_front();
}

std::vector<std::string> repaint_cause_texts(const RepaintLog& log) {
  std::vector<std::string> out;
  out.reserve(log.frames.size());
  for (auto it = log.frames.rbegin(); it != log.frames.rend(); ++it) {
    out.push_back("#" + std::to_string(it->number) + "  " + it->causes);
  }
  return out;
}

dockable_overlay::SeamDockableLook debug_dock_look() {
  dockable_overlay::SeamDockableLook l;
  l.name = "Debug";
  l.handle_id = "debug_agent_dock_handle_v1";
  l.fab_id = "debug_dockable_fab";
  l.panel_id = "debug_dockable_popper_v1";
  l.anchor_grip_id = "debug_agent_dock_anchor_v1";
  l.docked_anim_id = "debug_agent_dock_open_anim";
  l.floating_anim_id = "debug_fab_open_anim";
  l.handle_text = "D";
  l.fab_text = "DBG";
  l.opening_text = "DEBUG";
  l.default_anchor = dockable_overlay::default_anchor(DockSlot::Debug);
  return l;
}

void note_frame(ui::Context& ctx, DebugDock& dock) {
  if (dock.paused) return;
  note_repaint_causes(dock.log, ctx.frame_number(), ctx.repaint_causes(), ctx.repaint_causes_dropped());
}

void draw_debug_dock(ui::Context& ctx, DebugDock& dock, DockableState& state, const DockFrame& frame) {
  dockable_overlay::draw_seam_panel(ctx, state, dock.look, frame, [&](ui::Context& c, float) {
    ImGui::TextUnformatted("Repaint causes of the last frames");
    if (ui::frameless_button(c, dock.paused ? "Resume" : "Pause").clicked) dock.pending_pause = !dock.paused;
    const std::vector<std::string> lines = repaint_cause_texts(dock.log);
    ui::scroll_area(c, "debug_dock_causes", {}, [&] {
      if (lines.empty()) ImGui::TextDisabled("No repaint causes yet.");
      for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
    });
  });
  dockable_overlay::draw_seam_handle_or_fab(ctx, state, dock.look, frame);
}

bool apply_debug_choice(DebugDock& dock) {
  if (!dock.pending_pause) return false;
  dock.paused = *dock.pending_pause;
  dock.pending_pause.reset();
  return true;
}

}  // namespace vessarin::app::docks
