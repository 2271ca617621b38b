// The window's own title bar: drag, double-click maximise, caption buttons,
// the agent panel toggle, the review chip, and the project part's switcher pill in the middle
// (main/projects/project_views.cpp draws it; the action it hands back is
// carried out after the bar's own widgets).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "agent_panel/hosts/review_controls.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app {

namespace {

using ui::scale_color;

constexpr float kCaptionWidth = 34;
constexpr float kCaptionHeight = 28;
constexpr ui::Color32 kCloseRed = ui::Color32::rgb(208, 87, 87);

enum class CaptionKind { Minimise, Maximise, Restore, Close };

// One caption button at the cursor: a drawn icon in a 9 x 9 box.
bool caption_button(const ui::Visuals& v, const char* id, CaptionKind kind) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(kCaptionWidth, kCaptionHeight));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + kCaptionWidth, p.y + kCaptionHeight);
  ImU32 ink = v.text_color().packed();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (kind == CaptionKind::Close) {
      dl->AddRectFilled(p, q, kCloseRed.packed());
      ink = IM_COL32(255, 255, 255, 255);
    } else {
      dl->AddRectFilled(p, q, scale_color(v.hovered.bg_fill, 0.25f).packed());
    }
  }
  const float cx = std::round(p.x + kCaptionWidth * 0.5f);
  const float cy = std::round(p.y + kCaptionHeight * 0.5f);
  const ImVec2 a(cx - 4.5f, cy - 4.5f);
  const ImVec2 b(cx + 4.5f, cy + 4.5f);
  constexpr float w = 1.3f;
  switch (kind) {
    case CaptionKind::Minimise:
      dl->AddLine(ImVec2(a.x, cy + 4), ImVec2(b.x, cy + 4), ink, w);
      break;
    case CaptionKind::Maximise:
      dl->AddRect(a, b, ink, 0, 0, w);
      break;
    case CaptionKind::Restore:
      dl->AddRect(ImVec2(a.x + 2, a.y - 2), ImVec2(b.x + 2, b.y - 2), ink, 0, 0, w);
      dl->AddRectFilled(ImVec2(a.x - 2, a.y + 2), ImVec2(b.x - 2, b.y + 2), v.panel_fill.packed());
      dl->AddRect(ImVec2(a.x - 2, a.y + 2), ImVec2(b.x - 2, b.y + 2), ink, 0, 0, w);
      break;
    case CaptionKind::Close:
      dl->AddLine(a, b, ink, w);
      dl->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, a.y), ink, w);
      break;
  }
  return clicked;
}

}  // namespace

void App::toggle_maximized(ui::Context& ctx) {
  const bool maximized = ctx.viewport().maximized.value_or(false);
  ctx.send_viewport_command(maximized ? ui::ViewportCommand::restore() : ui::ViewportCommand::maximize());
  shell_.settle_until = ctx.time() + 0.5;
  ctx.request_repaint("maximise toggled");
}

void App::draw_window_title_bar(ui::Context& ctx) {
  const ui::Visuals& v = ctx.visuals();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = window->Pos;
  const float width = window->Size.x;
  const float height = window->Size.y;
  const bool maximized = ctx.viewport().maximized.value_or(false);

  // The mark and the product name at the left end.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + std::max(0.0f, (height - 24) * 0.5f)));
  draw_title_bar(title_mark_->get(), [] {});

  // The caption buttons and the agent panel toggle, right to left.
  float x = origin.x + width;
  const float row_y = origin.y + std::max(0.0f, (height - kCaptionHeight) * 0.5f);
  auto place = [&](float w) {
    x -= w;
    ImGui::SetCursorScreenPos(ImVec2(x, row_y));
  };
  place(kCaptionWidth);
  if (caption_button(v, "caption_close", CaptionKind::Close)) {
    // The layouts are written as the window ends (AppShell::on_exit).
    ctx.send_viewport_command(ui::ViewportCommand::close_window());
  }
  place(kCaptionWidth);
  if (caption_button(v, "caption_maximise", maximized ? CaptionKind::Restore : CaptionKind::Maximise)) {
    toggle_maximized(ctx);
  }
  place(kCaptionWidth);
  if (caption_button(v, "caption_minimise", CaptionKind::Minimise)) {
    ctx.send_viewport_command(ui::ViewportCommand::minimize());
  }
  x -= 8;
  place(28);
  {
    const bool shown = settings_.agent_panel_visible;
    const ui::Color32 ink = shown ? v.selection_stroke.color : v.text_color();
    ImGui::PushStyleColor(ImGuiCol_Text, ink.packed());
    const ui::ButtonResponse r = ui::icon_button(
        ctx, "agent_panel_toggle", ui::code_point(ui::Icon::SidebarSimple), 16,
        shown ? "Dock (hide) the AI agent panel  \u00b7  Alt+A" : "Undock (show) the AI agent panel  \u00b7  Alt+A");
    ImGui::PopStyleColor();
    if (r.clicked) agent_side_->toggle_panel();
  }
  // The review chips (with their windows) left of a 6-point gap, kept clear
  // of the centred switcher row.
  x -= 6;
  const float switcher_w = std::clamp(width - 8.0f, 200.0f, 440.0f) + 54;
  const float switcher_right = origin.x + std::max((width - switcher_w) * 0.5f, 0.0f) + switcher_w;
  agent_panel::draw_title_bar_review_controls(ctx, agent_side_->panel(), projects_->workspace(), x, row_y,
                                              switcher_right + 6);

  // The switcher row, centred.
  std::optional<SwitcherAction> action;
  {
    const float row_h = std::min(height, 28.0f);
    const float top = std::max((height - row_h) * 0.5f, 0.0f);
    const float pill_width = std::clamp(width - 8.0f, 200.0f, 440.0f);
    const float indent = std::max((width - (pill_width + 54)) * 0.5f, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + indent, origin.y + top));
    action = projects_->draw_switcher(ctx, pill_width, row_h);
  }

  // The whole bar drags and double-clicks under its own id; submitted last so
  // the widgets above keep their clicks.
  ImGui::SetCursorScreenPos(origin);
  ImGui::InvisibleButton("title_bar_sense", ImVec2(width, height));
  if (ImGui::IsItemHovered() && ctx.input().pointer.double_clicked[0]) {
    toggle_maximized(ctx);
    shell_.title_drag_started = true;
  } else if (ImGui::IsItemActive() && !shell_.title_drag_started &&
             ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2.0f)) {
    shell_.title_drag_started = true;
    if (maximized) {
      ctx.send_viewport_command(ui::ViewportCommand::restore());
      shell_.settle_until = ctx.time() + 0.5;
    } else {
      ctx.send_viewport_command(ui::ViewportCommand::begin_move());
    }
  }
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) shell_.title_drag_started = false;

  if (action) projects_->handle_switcher_action(*action);
}

}  // namespace vessarin::app
