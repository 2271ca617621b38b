#include "main/frame_parts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "control_overlay/control_overlay_host.hpp"
#include "control_overlay/control_overlay.hpp"
#include "desktop/control_session.hpp"
#include "ui/secondary_window.hpp"
#include "perf/job_gate.hpp"
#include "perf/perf_recorder.hpp"
#include "theme/theme_state.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app {

ui::Rect viewport_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return ui::Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

namespace {

// The overlay as a floating window of the main window, where there are no OS
// windows of their own.
void draw_control_overlay_in_window(ui::Context& ctx, ShellState& shell, agent_panel::HudFrame& frame,
                                    const agent_panel::OverlaySize& size) {
  const ui::Rect screen = viewport_rect();
  if (!shell.hud_position_set || shell.hud_last_expanded != shell.hud_expanded) {
    const ui::ScreenXY at = agent_panel::overlay_position(screen, size);
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(at.x), static_cast<float>(at.y)));
    ImGui::SetNextWindowSize(ImVec2(size.width, size.height));
    shell.hud_position_set = true;
    shell.hud_last_expanded = shell.hud_expanded;
  }
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground;
  if (shell.hud_first_show) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
  shell.hud_first_show = false;
  ImGui::SetNextWindowContentSize(ImVec2(size.width, size.height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("Vessarin is controlling###vessarin_computer_control_hud", nullptr, flags);
  ImGui::PopStyleVar();
  (void)agent_panel::draw_computer_control_hud(ctx, frame);
  ImGui::End();
}

// The cursor badge as a floating window of the main window: beside the
// pointer and inside the window, where it stays while the pointer is
// outside; in front of the other windows, yet it takes no clicks (they reach
// whatever is under it) and never the focus, so the operator's field keeps
// the keyboard. Until the pointer has been over the window there is nowhere
// to put it.
void draw_cursor_badge_in_window(ui::Context& ctx, ShellState& shell, const std::optional<codec::CodecImage>& avatar) {
  const ui::Rect screen = viewport_rect();
  const float side = agent_panel::kBadgeSide;
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  if (ImGui::IsMousePosValid() && screen.contains(pointer.x, pointer.y)) {
    const auto kept = [&](float at, float least, float most) { return std::max(least, std::min(at, most - side)); };
    const float offset = static_cast<float>(agent_panel::kBadgeOffset);
    shell.hud_badge_at = std::make_pair(kept(pointer.x + offset, screen.x0, screen.x1),
                                        kept(pointer.y + offset, screen.y0, screen.y1));
  }
  if (!shell.hud_badge_at) return;
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::SetNextWindowPos(ImVec2(shell.hud_badge_at->first, shell.hud_badge_at->second));
  ImGui::SetNextWindowSize(ImVec2(side, side));
  ImGui::SetNextWindowContentSize(ImVec2(side, side));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("Vessarin cursor badge###vessarin_computer_control_cursor", nullptr, flags);
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  agent_panel::draw_cursor_badge(ctx, avatar);
  ImGui::End();
}

}  // namespace

void draw_computer_control_overlay(ui::Context& ctx, ShellState& shell, desktop::ControlSession& control,
                                   bool any_run_active, agent_panel::ControlOverlayHost& overlay, bool reduced_effects,
                                   const std::optional<codec::CodecImage>& avatar) {
  if (control.active() && !any_run_active) control.release();
  if (!control.active()) {
    shell.hud_shown = false;
    shell.hud_position_set = false;
    shell.hud_last_expanded.reset();
    return;
  }
  if (!shell.hud_shown) {
    shell.hud_badge_at.reset();
    shell.hud_expanded = false;
    shell.hud_first_show = true;
    shell.hud_position_set = false;
    shell.hud_last_expanded.reset();
  }
  shell.hud_shown = true;
  ctx.request_repaint_after(std::chrono::milliseconds(50), "computer control");
  const std::string hud_id(agent_panel::kOverlayId), badge_id(agent_panel::kBadgeId);
  ui::SecondaryWindows* host = ctx.secondary_windows();
  agent_panel::HudFrame frame{overlay, control, shell.hud_expanded, shell.hud_steer_text, reduced_effects, avatar,
                              host, host != nullptr && host->take_close_request(hud_id)};
  if (frame.close_requested) shell.hud_expanded = false;
  agent_panel::OverlaySize size = agent_panel::overlay_size(shell.hud_expanded);
  // The overlay's Stop may have ended control: then there is no badge.
  if (host == nullptr) {
    draw_control_overlay_in_window(ctx, shell, frame, size);
    if (control.active()) draw_cursor_badge_in_window(ctx, shell, avatar);
    return;
  }
  const ui::SecondaryWindowSpec hud_spec{hud_id, std::string(agent_panel::kOverlayTitle), size.width, size.height,
                                         size.min_width, size.min_height, false};
  const bool was_open = host->screen_rect(hud_id).has_value();
  if (!host->show(hud_spec, [&] { (void)agent_panel::draw_computer_control_hud(ctx, frame); })) {
    frame.host = nullptr;
    draw_control_overlay_in_window(ctx, shell, frame, size);
    if (control.active()) draw_cursor_badge_in_window(ctx, shell, avatar);
    return;
  }
  shell.hud_first_show = false;
  // The content may have expanded or collapsed the overlay.
  size = agent_panel::overlay_size(shell.hud_expanded);
  if (!shell.hud_position_set || !was_open) {
    host->resize(hud_id, size.width, size.height, size.min_width, size.min_height);
    host->move_to(hud_id, agent_panel::overlay_position(host->main_monitor(), size));
    shell.hud_position_set = true;
    shell.hud_last_expanded = shell.hud_expanded;
  } else if (shell.hud_last_expanded != shell.hud_expanded) {
    // The other size, grown or shrunk about the corner it sits in.
    if (std::optional<ui::Rect> now = host->screen_rect(hud_id)) {
      host->resize(hud_id, size.width, size.height, size.min_width, size.min_height);
      host->move_to(hud_id, agent_panel::keep_bottom_right(*now, size));
    }
    shell.hud_last_expanded = shell.hud_expanded;
  }
  if (!control.active()) return;
  // The badge beside the pointer, clicks passing through it; inside the main
  // window when its own window cannot be made.
  const ui::SecondaryWindowSpec badge_spec{badge_id, std::string(agent_panel::kBadgeTitle), agent_panel::kBadgeSide,
                                           agent_panel::kBadgeSide, agent_panel::kBadgeSide, agent_panel::kBadgeSide,
                                           true};
  if (host->show(badge_spec, [&] { agent_panel::draw_cursor_badge(ctx, avatar); })) {
    const ui::ScreenXY pointer = host->pointer();
    host->move_to(badge_id, ui::ScreenXY{pointer.x + agent_panel::kBadgeOffset, pointer.y + agent_panel::kBadgeOffset});
  } else {
    draw_cursor_badge_in_window(ctx, shell, avatar);
  }
}

void note_input_activity(ui::Context& ctx, perf::JobGate& gate) {
  const ImVec2 moved = ImGui::GetIO().MouseDelta;
  const bool pointer_moved = std::isfinite(moved.x) && std::isfinite(moved.y) && (moved.x != 0 || moved.y != 0) &&
                             ImGui::IsMousePosValid();
  if (frame_has_input_activity(ctx.input(), pointer_moved)) {
    gate.raise_not_before(perf::elapsed_ms_since_start() + perf::kInputQuietMs);
  }
}

bool frame_settling(ui::Context& ctx, ShellState& shell, bool reduced_effects) {
  const double now = ctx.time();
  const ui::ViewportInfo& vp = ctx.viewport();
  const WindowGeometry geometry{vp.inner_rect, vp.native_pixels_per_point, vp.focused};
  if (shell.last_geometry && geometry_changed(*shell.last_geometry, geometry)) {
    shell.settle_until = now + kSettleAfterGeometry;
  }
  shell.last_geometry = geometry;
  bool settling = now < shell.settle_until || reduced_effects;
  const ui::FrameInput& in = ctx.input();
  if (!reduced_effects && (in.scroll_x != 0 || in.scroll_y != 0)) {
    shell.settle_until = now + kSettleAfterScroll;
    settling = true;
    ctx.request_repaint_after(std::chrono::milliseconds(kScrollRepaintMs), "scroll settle");
  }
  return settling;
}

GlobalKeys read_global_shortcuts(ui::Context& ctx, CommandList& commands, const Registry& places) {
  GlobalKeys keys;
  const bool grave = ctx.consume_key(ui::Key::Grave, ui::Mods::ctrl_only());
  // Alt+T only while no text field has the keyboard: typing in the composer
  // keeps the letter.
  const bool typing = ImGui::GetIO().WantTextInput;
  keys.console = grave || (!typing && ctx.consume_key(ui::Key::T, ui::Mods::alt_only()));
  keys.agent_panel = ctx.consume_key(ui::Key::A, ui::Mods::alt_only());
  if (ctx.consume_key(ui::Key::S, ui::Mods::ctrl_shift())) commands.push(cmd::TakeScreenshot{});
  // Then the features' shortcuts (the command palette's two, and the keys
  // the open palette takes), before any field of the frame sees the keys.
  for (const ShortcutReader& reader : places.shortcut_readers()) reader.read(ctx);
  return keys;
}

void draw_edge_zones(ui::Context& ctx) {
  if (ctx.viewport().maximized.value_or(false)) return;
  const ui::Rect w = viewport_rect();
  const float d = kEdgeZoneDepth;
  struct Zone {
    ui::Rect r;
    ui::Cursor cursor;
    ui::WindowEdge edge;
  };
  const Zone zones[8] = {
      {{w.x0, w.y0 + d, w.x0 + d, w.y1 - d}, ui::Cursor::ResizeHorizontal, ui::WindowEdge::Left},
      {{w.x1 - d, w.y0 + d, w.x1, w.y1 - d}, ui::Cursor::ResizeHorizontal, ui::WindowEdge::Right},
      {{w.x0 + d, w.y0, w.x1 - d, w.y0 + d}, ui::Cursor::ResizeVertical, ui::WindowEdge::Top},
      {{w.x0 + d, w.y1 - d, w.x1 - d, w.y1}, ui::Cursor::ResizeVertical, ui::WindowEdge::Bottom},
      {{w.x0, w.y0, w.x0 + d, w.y0 + d}, ui::Cursor::ResizeNwSe, ui::WindowEdge::TopLeft},
      {{w.x1 - d, w.y0, w.x1, w.y0 + d}, ui::Cursor::ResizeNeSw, ui::WindowEdge::TopRight},
      {{w.x0, w.y1 - d, w.x0 + d, w.y1}, ui::Cursor::ResizeNeSw, ui::WindowEdge::BottomLeft},
      {{w.x1 - d, w.y1 - d, w.x1, w.y1}, ui::Cursor::ResizeNwSe, ui::WindowEdge::BottomRight},
  };
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  for (int i = 0; i < 8; ++i) {
    const Zone& z = zones[i];
    if (z.r.width() <= 0 || z.r.height() <= 0) continue;
    const std::string name = "##win_resize" + std::to_string(i);
    ImGui::SetNextWindowPos(ImVec2(z.r.x0, z.r.y0));
    ImGui::SetNextWindowSize(ImVec2(z.r.width(), z.r.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::PopStyleVar(3);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos(ImVec2(z.r.x0, z.r.y0));
    ImGui::InvisibleButton(("win_resize" + std::to_string(i)).c_str(), ImVec2(z.r.width(), z.r.height()));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ui::set_cursor(z.cursor);
    if (ImGui::IsItemActivated()) ctx.send_viewport_command(ui::ViewportCommand::begin_resize(z.edge));
    ImGui::End();
  }
}

void draw_theme_effects(const theme::ThemeState& themes, const std::vector<ui::Rect>& bevelled, bool settling,
                        bool scanlines_on) {
  const ui::Painter painter(ImGui::GetForegroundDrawList());
  const ui::Rect screen = viewport_rect();
  // The theme's status stays in view while it is set (a bad colour, a theme
  // file that does not load).
  if (themes.status && !bevelled.empty()) {
    const ui::Rect& centre = bevelled.back();
    ImFont* font = ui::proportional_font(14.0f);
    painter.list()->AddText(font, 14.0f, ImVec2(centre.x0 + 12.0f, centre.y0 + 8.0f),
                            ui::Color32::rgb(0xff, 0xb4, 0x54).packed(), themes.status->c_str());
  }
  if (themes.theme.bevels) {
    for (const ui::Rect& r : bevelled) theme::paint_bevel(painter, r);
  }
  const bool button_held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (themes.theme.scanlines && scanlines_on && !settling && !button_held) theme::paint_scanlines(painter, screen);
}

}  // namespace vessarin::app
