/*
 * Draws the performance dock and ties its state to the span recorder. On a draw,
 * draw_performance_dock sets the sampling flag and hands a body to the shared dock code; that body
 * gathers one set of figures, draws them, and uses the same set for the copied report. Widgets
 * report what the operator did through PerfPanelRequests, and a settings change travels back as
 * the return value for the caller to store. The shown flag in PerformanceDock links the toggle
 * with the drawing: once set, the dock stays active while closed.
 */
#include "perf_panel/perf_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "dockable_overlay/dock_rules.hpp"
#include "dockable_overlay/overlay_geometry.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace vessarin::perf_panel {

namespace {

ImVec4 perf_green() { return {57 / 255.0f, 217 / 255.0f, 138 / 255.0f, 1.0f}; }
constexpr float kPerfMonoSize = 13;

const char* yes_true(bool b) { return b ? "true" : "false"; }

void perf_hint(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void draw_why_waking(const PerfFigures& f) {
  ImGui::Text("frame/pass %llu / %llu", static_cast<unsigned long long>(f.frame), static_cast<unsigned long long>(f.pass));
  ImGui::Text("focused=%s minimized=%s occluded=%s", yes_true(f.focused), yes_true(f.minimized), yes_true(f.occluded));
  ImGui::Text("causes [%s]", f.causes.c_str());
  // Asks about the item drawn last, so it has to follow the causes line directly.
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("The call sites that asked the UI toolkit for a repaint this frame (file base name and line).");
  }
  const auto& rows = f.snapshot.counter_rows;
  // The snapshot holds the counters with the highest count first, so the limit drops the rarest
  // ones.
  for (std::size_t i = 0; i < rows.size() && i < 10; ++i) {
    ImGui::Text("%-20s %llu", rows[i].name.c_str(), static_cast<unsigned long long>(rows[i].count));
  }
  if (rows.empty()) ImGui::TextUnformatted("No tagged wake sources yet — keep open ~1s while interacting.");
  perf_hint("Typical idle wakes: codec.cleanup (broom), codec (live FX), status clock (1s), this panel (250ms).");
}

void draw_hot_spans(const PerfSnapshot& s) {
  // Without sampling the rows would be empty and the counts zero, which could be taken for a quiet
  // window; the hint is shown instead.
  if (!s.trace_enabled) {
    ImGui::TextUnformatted("Sampling starts when this panel opens…");
    return;
  }
  ImGui::Text("window frames=%llu slow>16=%u slow>33=%u", static_cast<unsigned long long>(s.frames), s.slow16, s.slow33);
  ImGui::Text("trace p50/p95/p99 %.1f/%.1f/%.1f ms", static_cast<double>(s.trace_p50), static_cast<double>(s.trace_p95),
           static_cast<double>(s.trace_p99));
  // The snapshot is sorted by p95, so these are the ten slowest spans by that figure, not by their
  // maximum.
  for (std::size_t i = 0; i < s.span_rows.size() && i < 10; ++i) {
    const SpanRow& r = s.span_rows[i];
    ImGui::Text("%-22s p50 %5.1f p95 %5.1f max %5.1f n=%llu", r.name.c_str(), static_cast<double>(r.p50),
             static_cast<double>(r.p95), static_cast<double>(r.max), static_cast<unsigned long long>(r.count));
  }
  if (s.span_rows.empty()) ImGui::TextUnformatted("Waiting for span samples…");
}

void draw_rendering_controls(settings::PerformanceSettings& settings, PerfPanelRequests& req) {
  // The |= evaluates its right side even when the flag is already set, so the later controls are
  // still drawn after an earlier one changed.
  req.settings_changed |= ImGui::Checkbox("Scanlines", &settings.scanlines);
  req.settings_changed |= ImGui::Checkbox("Reduced effects", &settings.reduced_effects);
  draw_scroll_speed_setting(settings.scroll_speed, req.settings_changed);
}

}  // namespace

void draw_scroll_speed_setting(float& speed, bool& changed) {
  // Repairs a stored value before the slider sees it: NaN or infinity becomes 100, 10 becomes 20
  // and 300 becomes 240. The repair does not set changed, so by itself it causes no save.
  speed = std::isfinite(speed) ? std::clamp(speed, 20.0f, 240.0f) : 100.0f;
  ImGui::TextUnformatted("Scroll speed");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160);
  if (ImGui::SliderFloat("##scroll_speed", &speed, 20.0f, 240.0f, "%.0f")) {
    // ImGui lets the operator type a number into a slider with Ctrl+click, and that number may lie
    // outside the slider's range.
    speed = std::clamp(speed, 20.0f, 240.0f);
    changed = true;
  }
}

void draw_performance_panel(const PerfFigures& f, settings::PerformanceSettings& settings, PerfPanelRequests& req,
                            float width,
                            float height) {
  const PerfSnapshot& s = f.snapshot;
  const std::string badge = sampling_badge(s);
  // The colour pushed here covers the badge alone; the pop has to come before the tooltip and the
  // table, or they would take it too.
  ImGui::PushStyleColor(ImGuiCol_Text,
                        s.trace_enabled ? perf_green() : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(badge.c_str());
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Debug builds sample every frame. VESSARIN_PERF_TRACE=0 disables; =1 also prints a 5s stderr report.");
  }
  ImGui::PushFont(ui::monospace_font(kPerfMonoSize));
  // EndTable may be called only when BeginTable returned true, so it sits inside the branch.
  if (ImGui::BeginTable("performance_quick_stats", 2)) {
    ImGui::TableNextColumn();
    ImGui::Text("FPS       %5.1f", static_cast<double>(f.rate.fps));
    ImGui::TableNextColumn();
    ImGui::Text("frame     %5.2f ms", static_cast<double>(f.rate.frame_ms));
    ImGui::TableNextColumn();
    ImGui::Text("p95       %5.1f ms", static_cast<double>(f.history.p95));
    ImGui::TableNextColumn();
    ImGui::Text("UI build  %5.2f ms", static_cast<double>(f.ui_build_ms));
    ImGui::TableNextColumn();
    ImGui::Text("repaint   %s", f.repaint_requested ? "requested" : "idle");
    ImGui::TableNextColumn();
    ImGui::Text("active    %s", f.run_active ? "run" : "none");
    ImGui::EndTable();
  }
  ImGui::PopFont();
  // The copy icon of the icon font before the words.
  if (ImGui::Button(ui::icon_label(ui::Icon::Copy, "Copy report").c_str())) req.copy = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy this compact performance report");
  perf_hint(s.debug_always ? "hot spans sampled in this debug build even with the panel closed"
                           : "hot spans sample while this panel is open");
  // Leaves 142 for the part above the scroll area but never goes below 120: a height of 600 gives
  // 458, and a height of 200 gives 120 instead of 58.
  const float max_h = std::max(height - 142.0f, 120.0f);
  if (ImGui::BeginChild("performance_details_scroll", ImVec2(width, max_h), false)) {
    ImGui::PushFont(ui::monospace_font(kPerfMonoSize));
    if (ImGui::CollapsingHeader("Why waking", ImGuiTreeNodeFlags_DefaultOpen)) draw_why_waking(f);
    if (ImGui::CollapsingHeader("Hot spans", ImGuiTreeNodeFlags_DefaultOpen)) draw_hot_spans(s);
    if (ImGui::CollapsingHeader("Frame percentiles")) {
      ImGui::Text("p50/p95/p99 %.1f/%.1f/%.1f ms", static_cast<double>(f.history.p50),
               static_cast<double>(f.history.p95), static_cast<double>(f.history.p99));
      ImGui::Text("worst %.1f ms", static_cast<double>(f.rate.worst_ms));
      ImGui::Text("memory %s", format_memory_size(f.memory).c_str());
    }
    // With no retained rows the header is left out altogether, not drawn empty.
    if (!f.retained.empty() && ImGui::CollapsingHeader("Retained state")) {
      for (const std::string& row : f.retained) ImGui::TextUnformatted(row.c_str());
    }
    // Popped before the rendering controls, which use the normal font. The push and the pop both
    // sit inside the BeginChild branch, so they stay paired when the child is skipped.
    ImGui::PopFont();
    if (ImGui::CollapsingHeader("Rendering controls")) draw_rendering_controls(settings, req);
  }
  // Unlike EndTable, EndChild has to be called whatever BeginChild returned.
  ImGui::EndChild();
}

dockable_overlay::SeamDockableLook PerformanceDock::performance_dock_look() {
  dockable_overlay::SeamDockableLook l;
  l.name = "Performance";
  l.handle_id = "performance_agent_dock_handle_v1";
  l.fab_id = "performance_dockable_fab";
  l.panel_id = "performance_fab_popper_v1";
  l.anchor_grip_id = "performance_agent_dock_anchor_v1";
  l.docked_anim_id = "performance_agent_dock_open_anim";
  l.floating_anim_id = "performance_fab_open_anim";
  l.handle_text = "P";
  l.fab_text = "PERF";
  l.opening_text = "PERFORMANCE";
  l.default_anchor = dockable_overlay::default_anchor(app::DockSlot::Performance);
  l.opening_spinner = true;
  l.handle_hover_name = "Performance diagnostics";
  dockable_overlay::SeamGeometry& g = l.geometry;
  g.docked_seam_share = 0.58f;
  g.docked_height_min = 260;
  g.docked_height_max = 600;
  g.docked_screen_share = 0.72f;
  g.docked_screen_min = 260;
  g.docked_width_share = 0.82f;
  g.docked_width_min = 360;
  g.docked_width_max = 500;
  g.docked_room_min = 280;
  g.fab_width = kPerfFabWidth;
  g.fab_height = kPerfFabHeight;
  g.fab_margin = kPerfFabMargin;
  // Both offsets include the button's own size, so they follow when kPerfFabWidth or
  // kPerfFabHeight changes.
  g.fab_from_right = kPerfFabWidth + 16;
  g.fab_from_bottom = kPerfFabHeight + 34;
  g.popper_width_share = 0.82f;
  g.popper_width_min = 360;
  g.popper_width_max = 500;
  g.popper_height_share = 0.72f;
  g.popper_height_min = 330;
  g.popper_height_max = 600;
  g.popper_fit_min_width = 260;
  g.popper_fit_min_height = 260;
  g.undock_from_handle = true;
  g.undock_left = 78;
  g.undock_up = 15;
  return l;
}

// Binds the shared clamp to this button's size and margin, the same constants the look uses, so
// the drawn button and its limits agree.
dockable_overlay::Point clamp_perf_fab_position(const ui::Rect& screen, float x, float y) {
  return dockable_overlay::clamp_fab_position(screen, x, y, kPerfFabWidth, kPerfFabHeight, kPerfFabMargin);
}

PerfFigures gather_perf_figures(ui::Context& ctx, PerformanceDock& dock, const PerfDockInputs& in) {
  perf::PerfRecorder& recorder = perf::PerfRecorder::global();
  recorder.record_count("perf.panel");
  // Keeps the figures moving without input. At 250 ms per wake and 500 ms per snapshot, about
  // every second timed draw shows new span data; the others repeat the last snapshot.
  ctx.request_repaint_after(std::chrono::milliseconds(250), "perf.panel");
  (void)refresh_perf_snapshot(dock.snapshot, recorder);
  PerfFigures f;
  f.snapshot = dock.snapshot;
  // Without a history the rate and the percentiles stay at zero.
  if (in.frame_times != nullptr) {
    f.rate = frame_rate_stats(*in.frame_times);
    f.history = history_percentiles(*in.frame_times);
  }
  f.ui_build_ms = in.ui_build_ms;
  f.run_active = in.run_active;
  f.memory = dock.memory.read(std::chrono::steady_clock::now());
  f.repaint_requested = ctx.repaint_requested();
  f.frame = ctx.frame_number();
  f.pass = ctx.pass_number();
  std::vector<std::string> causes;
  for (const ui::RepaintCause& c : ctx.repaint_causes()) causes.push_back(c.text());
  f.causes = perf::format_repaint_causes(causes);
  const ui::ViewportInfo& vp = ctx.viewport();
  // A focus or minimized state the platform does not report is shown as false.
  f.focused = vp.focused.value_or(false);
  f.minimized = vp.minimized.value_or(false);
  f.occluded = vp.occluded;
  if (in.registry != nullptr) f.retained = in.registry->retained_state_rows().in_order();
  return f;
}

bool draw_performance_dock(ui::Context& ctx, PerformanceDock& dock, app::DockableState& state,
                           const app::DockFrame& frame, app::DockPhase phase, const PerfDockInputs& in) {
  // Set on the first open and not cleared here, so the handle or the button is still drawn after
  // the panel closes.
  if (state.open) dock.shown = true;
  const bool active = state.open || dock.shown;
  // Done before the early return, so an inactive dock also switches the flag off. The Handle phase
  // leaves it alone.
  if (phase == app::DockPhase::Panel || phase == app::DockPhase::Floating) perf::set_perf_ui_active(active);
  if (!active) return false;
  bool save = false;
  // The figures are gathered inside the body, so the 250 ms repaint is requested only when the
  // body is called. The body sets save by reference, which is why save is read after the drawing.
  const auto body = [&](ui::Context& c, float width) {
    PerfPanelRequests req;
    const PerfFigures figures = gather_perf_figures(c, dock, in);
    // Without a panel rectangle the height is taken as 400: the panel gets 384 and its scroll area
    // 242.
    const float height = state.panel_rect ? state.panel_rect->height() : 400.0f;
    // The settings pointer is used without a test, so the caller has to supply one, unlike the
    // frame history and the registry, which may be null.
    draw_performance_panel(figures, *in.settings, req, width, std::max(height - 16.0f, 32.0f));
    if (req.copy) ImGui::SetClipboardText(build_compact_report(figures).c_str());
    save |= req.settings_changed;
  };
  // Floating takes this branch and the next one, so it draws the panel and then its button; Panel
  // and Handle take one each.
  if (phase == app::DockPhase::Panel || phase == app::DockPhase::Floating) {
    dockable_overlay::draw_seam_panel(ctx, state, dock.look, frame, body);
  }
  if (phase == app::DockPhase::Handle || phase == app::DockPhase::Floating) {
    dockable_overlay::draw_seam_handle_or_fab(ctx, state, dock.look, frame);
  }
  return save;
}

bool toggle_performance_overlay(PerformanceDock& dock, app::DockableState& state,
                                settings::DockablesSettings& settings) {
  // Read before the switch is turned on, because the result tells the caller whether the settings
  // need storing.
  const bool was_off = !settings.performance_dockable_enabled;
  settings.performance_dockable_enabled = true;
  // Set on closing as well, so a toggle never makes the handle disappear.
  dock.shown = true;
  state.open = !state.open;
  return was_off;
}

}  // namespace vessarin::perf_panel
