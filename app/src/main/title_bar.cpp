// The window's own title bar (drag, double-click maximise, caption buttons,
// the agent panel toggle) and the project actions it hands out: the project
// switcher's pill and popup, the Projects home page, the past-conversations
// window, and the one handling of every SwitcherAction.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "agent/mcp_client/mcp_connections.hpp"
#include "agent_panel/panel_helpers.hpp"
#include "agent_panel/session_save.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/phone_feature.hpp"
#include "source_control/source_control_feature.hpp"
#include "main/project_switcher.hpp"
#include "remote/mod/hub.hpp"
#include "sessions/session_store.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app {

namespace {

using agent_panel::name_hue_color;
using agent_panel::name_initials;
using agent_panel::ProjectRunStatus;
using ui::scale_color;

constexpr float kCaptionWidth = 34;
constexpr float kCaptionHeight = 28;
constexpr char32_t kAgentToggleGlyph = 0xEC24;
constexpr ui::Color32 kCloseRed = ui::Color32::rgb(208, 87, 87);
constexpr const char* kRemoveTooltip = "Drop from Recents only \u2014 folder and .vessarin brain stay on disk";

ui::Color32 status_color(ProjectRunStatus s) {
  switch (s) {
    case ProjectRunStatus::Working:
      return ui::Color32::rgb(90, 209, 230);
    case ProjectRunStatus::NeedsInput:
      return ui::Color32::rgb(255, 180, 84);
    case ProjectRunStatus::Idle:
      break;
  }
  return ui::Color32::rgb(138, 138, 138);
}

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

void draw_initials_badge(const std::string& name, ui::Color32 colour) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(21, 15));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + 21, p.y + 15), scale_color(colour, 0.3f).packed(), 4);
  dl->AddRect(p, ImVec2(p.x + 21, p.y + 15), colour.packed(), 4, 0, 1);
  ImFont* font = ui::proportional_font(9);
  const std::string text = name_initials(name);
  const ImVec2 size = font->CalcTextSizeA(9, FLT_MAX, 0, text.c_str());
  dl->AddText(font, 9, ImVec2(p.x + (21 - size.x) * 0.5f, p.y + (15 - size.y) * 0.5f), colour.packed(), text.c_str());
}

// The "Remove from list" item of the popup rows and the recent cards.
bool remove_from_list_item() {
  const bool chosen = ImGui::MenuItem("  Remove from list");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kRemoveTooltip);
  return chosen;
}

// A full-width row with a hover fill; the hint is its hover text.
bool menu_row(const ui::Visuals& v, const char* label, const char* hint, float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(label, ImVec2(width, 24));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) {
    dl->AddRectFilled(p, ImVec2(p.x + width, p.y + 24), scale_color(v.selection_bg, 0.22f).packed(), 2);
    ImGui::SetTooltip("%s", hint);
  }
  const ImVec2 ts = ImGui::CalcTextSize(label);
  dl->AddText(ImVec2(p.x + 8, p.y + (24 - ts.y) * 0.5f), v.text_color().packed(), label);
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
    save_workspace_ui_states();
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
        ctx, "agent_panel_toggle", kAgentToggleGlyph, 16,
        shown ? "Dock (hide) the AI agent panel  \u00b7  Alt+A" : "Undock (show) the AI agent panel  \u00b7  Alt+A");
    ImGui::PopStyleColor();
    if (r.clicked) agent_side_->toggle_panel();
  }
  // The Review and Command Center chips join here, right of a 6-point gap,
  // with the review queue and the agent command center.

  // The switcher row, centred.
  std::optional<SwitcherAction> action;
  {
    const float row_h = std::min(height, 28.0f);
    const float top = std::max((height - row_h) * 0.5f, 0.0f);
    const float pill_width = std::clamp(width - 8.0f, 200.0f, 440.0f);
    const float indent = std::max((width - (pill_width + 54)) * 0.5f, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + indent, origin.y + top));
    action = draw_project_switcher(ctx, pill_width, row_h);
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

  if (action) handle_switcher_action(*action);
}

std::optional<SwitcherAction> App::draw_project_switcher(ui::Context& ctx, float pill_width, float row_h) {
  const ui::Visuals& v = ctx.visuals();
  std::optional<SwitcherAction> action;
  const std::optional<stdfs::path>& active = active_project_.workspace;
  const std::string name = active ? project_display_name(*active) : std::string();
  const std::string label = (name.empty() ? std::string("No workspace") : name) + "##project_pill";
  const ui::Color32 colour = active ? name_hue_color(active->string()) : v.text_color();
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  const bool pill_clicked = ImGui::Button(label.c_str(), ImVec2(pill_width, row_h));
  ImGui::PopStyleColor();
  const ImVec2 pill_min = ImGui::GetItemRectMin();
  const ImVec2 pill_max = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Projects \u00b7 open, switch, close, or remove from list");
  if (ImGui::IsItemActivated()) shell_.switcher_press_closed = shell_.switcher_popup_was_open;
  if (pill_clicked) {
    if (!shell_.switcher_press_closed && !ImGui::IsPopupOpen("project_switcher_popup")) {
      ImGui::OpenPopup("project_switcher_popup");
    }
    shell_.switcher_press_closed = false;
    // The popup sizes itself in its first frame and shows from the next.
    ctx.request_repaint("switcher popup");
  }
  ImGui::SameLine(0, 6);
  const bool pill = ImGui::Button(">_##command_pill", ImVec2(48, row_h));
  // Carried out at the side bar's drain, before the palette draws: the
  // press is seen before the palette closes on a press outside it.
  if (ImGui::IsItemActivated()) commands_->push(cmd::PressCommandPill{});
  if (pill) commands_->push(cmd::ClickCommandPill{});
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Commands (Ctrl+Shift+P)");

  const float popup_w = switcher_popup_width(ImGui::GetMainViewport()->Size.x);
  const float vp_x0 = ImGui::GetMainViewport()->Pos.x;
  const float vp_x1 = vp_x0 + ImGui::GetMainViewport()->Size.x;
  const float pill_centre = (pill_min.x + pill_max.x) * 0.5f;
  const float popup_x = std::clamp(pill_centre - popup_w * 0.5f, vp_x0, std::max(vp_x0, vp_x1 - popup_w));
  ImGui::SetNextWindowPos(ImVec2(popup_x, pill_max.y + 8));
  ImGui::SetNextWindowSize(ImVec2(popup_w, 0));
  shell_.switcher_popup_was_open = ImGui::BeginPopup("project_switcher_popup");
  if (!shell_.switcher_popup_was_open) return action;
  {
    // The triangle on the popup's top edge points at the pill.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImVec2 wp = ImGui::GetWindowPos();
    const float tip = std::clamp(pill_centre, wp.x + 14, wp.x + popup_w - 14);
    fg->AddTriangleFilled(ImVec2(tip - 8, wp.y), ImVec2(tip + 8, wp.y), ImVec2(tip, wp.y - 7),
                          v.window_fill.packed());
  }
  const float inner_w = ImGui::GetContentRegionAvail().x;
  const std::vector<SwitcherEntry> open = switcher_open_list(agent_side_->panel(), active);
  if (active) {
    // The current project's card.
    const ui::Color32 accent = v.selection_stroke.color.a == 0 ? v.selection_bg : v.selection_stroke.color;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float card_h = 25;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    auto mix = [&](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>(std::lround(a + (static_cast<int>(b) - a) * 0.14f));
    };
    const ui::Color32 fill = ui::Color32::rgba(mix(v.panel_fill.r, accent.r), mix(v.panel_fill.g, accent.g),
                                               mix(v.panel_fill.b, accent.b), mix(v.panel_fill.a, accent.a));
    dl->AddRectFilled(p, ImVec2(p.x + inner_w, p.y + card_h), fill.packed(), ImGui::GetStyle().FrameRounding);
    dl->AddRect(p, ImVec2(p.x + inner_w, p.y + card_h), accent.packed(), ImGui::GetStyle().FrameRounding, 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 8, p.y + 5));
    draw_initials_badge(name, colour);
    // Right end: "OPEN" and the status.
    const std::optional<ProjectRunStatus> status = agent_side_->panel().project_has_active_run(*active);
    const float open_w = ImGui::CalcTextSize("OPEN").x;
    float right = p.x + inner_w - 8 - open_w;
    dl->AddText(ImVec2(right, p.y + 5), accent.packed(), "OPEN");
    if (status) {
      const char* st = agent_panel::run_status_text(*status);
      right -= ImGui::CalcTextSize(st).x + 6;
      dl->AddText(ImVec2(right, p.y + 5), status_color(*status).packed(), st);
    }
    // The name between them, cut with an ellipsis.
    const float name_x = p.x + 8 + 21 + 5;
    ImGui::SetCursorScreenPos(ImVec2(name_x, p.y + 5));
    const float room = std::max(0.0f, right - 6 - name_x);
    ImGui::PushClipRect(ImVec2(name_x, p.y), ImVec2(name_x + room, p.y + card_h), true);
    ImGui::RenderTextEllipsis(dl, ImVec2(name_x, p.y + 5), ImVec2(name_x + room, p.y + card_h), name_x + room,
                              name_x + room, name.c_str(), nullptr, nullptr);
    ImGui::PopClipRect();
    ImGui::Dummy(ImVec2(room, 15));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", active->string().c_str());
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + card_h + 6));
  }
  const std::vector<stdfs::path> offer = switcher_offer_list(open, settings_.recents, active);
  if (!offer.empty()) {
    ImGui::TextDisabled("SWITCH TO");
    for (const stdfs::path& path : offer) {
      const std::string row_name = project_display_name(path);
      const ui::Color32 row_colour = name_hue_color(path.string());
      std::optional<ProjectRunStatus> row_status;
      for (const SwitcherEntry& e : open) {
        if (workspace::paths_equal(e.path, path)) row_status = e.status;
      }
      ImGui::PushID(path.string().c_str());
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const bool row_clicked = ImGui::InvisibleButton("row", ImVec2(inner_w, 24));
      const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
      const bool right_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
      if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Switch to %s%s\nRight-click to remove from list", path.string().c_str(),
                          row_status ? (std::string("\nStatus: ") + agent_panel::run_status_text(*row_status)).c_str()
                                     : "");
      }
      ImDrawList* dl = ImGui::GetWindowDrawList();
      if (hovered) dl->AddRectFilled(p, ImVec2(p.x + inner_w, p.y + 24), scale_color(v.selection_bg, 0.22f).packed(), 2);
      const ImVec2 after = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(p.x + 4, p.y + 4.5f));
      draw_initials_badge(row_name, row_colour);
      float tx = p.x + 4 + 21 + 6;
      const float ty = p.y + (24 - ImGui::GetTextLineHeight()) * 0.5f;
      if (row_status && *row_status != ProjectRunStatus::Idle) {
        const char* st = agent_panel::run_status_text(*row_status);
        dl->AddText(ImVec2(tx, ty), status_color(*row_status).packed(), st);
        tx += ImGui::CalcTextSize(st).x + 6;
      }
      dl->AddText(ImVec2(tx, ty), v.text_color().packed(), row_name.c_str());
      bool removed = false;
      if (hovered) {
        ImGui::SetCursorScreenPos(ImVec2(p.x + inner_w - 22, p.y + 2));
        if (ImGui::SmallButton("x##rm")) removed = true;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kRemoveTooltip);
      }
      ImGui::SetCursorScreenPos(after);
      if (removed) {
        action = SwitcherAction{SwitcherAction::Kind::RemoveFromList, path};
      } else if (row_clicked) {
        action = SwitcherAction{SwitcherAction::Kind::Switch, path};
      }
      if (right_clicked) ImGui::OpenPopup("row_menu");
      if (ImGui::BeginPopup("row_menu")) {
        if (remove_from_list_item()) {
          action = SwitcherAction{SwitcherAction::Kind::RemoveFromList, path};
          ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
      }
      ImGui::PopID();
    }
  }
  ImGui::Separator();
  if (menu_row(v, "  Open folder\u2026", "Open another folder as a project", inner_w)) {
    action = SwitcherAction{SwitcherAction::Kind::OpenFolder, {}};
  }
  if (active && menu_row(v, "  Close project",
                         "Close this folder and return to the welcome screen (your chats and memories stay saved in "
                         "the project)",
                         inner_w)) {
    action = SwitcherAction{SwitcherAction::Kind::CloseProject, {}};
  }
  ImGui::Separator();
  if (menu_row(v, "  Projects home", "Open the projects command center", inner_w)) {
    action = SwitcherAction{SwitcherAction::Kind::ProjectsHome, {}};
  }
  if (menu_row(v, "  Past conversations\u2026", "Reopen a saved chat (grouped by project)", inner_w)) {
    action = SwitcherAction{SwitcherAction::Kind::PastConversations, {}};
  }
  if (action) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return action;
}

void App::handle_switcher_action(const SwitcherAction& action) {
  switch (action.kind) {
    case SwitcherAction::Kind::Switch:
      open_workspace(action.path);
      break;
    case SwitcherAction::Kind::RemoveFromList:
      remove_recent_project(action.path);
      break;
    case SwitcherAction::Kind::OpenFolder:
      apply_command(cmd::PickWorkspace{});
      break;
    case SwitcherAction::Kind::PastConversations:
      rebuild_past_conversations();
      past_conversations_open_ = true;
      break;
    case SwitcherAction::Kind::ProjectsHome:
      shell_.centre_view = CentreView::Projects;
      break;
    case SwitcherAction::Kind::CloseProject:
      close_project();
      break;
  }
  ctx_.request_repaint("project action");
}

void App::remove_recent_project(const stdfs::path& path) {
  if (active_project_.workspace && workspace::paths_equal(*active_project_.workspace, path)) {
    push_toast("Close the open project first, then remove it from the list.");
    return;
  }
  agent_panel::AgentPanel& panel = agent_side_->panel();
  bool running = false;
  agent_panel::for_each_parked_session(panel, [&](const agent_panel::ProjectSession& p) {
    running = running || (workspace::paths_equal(p.folder, path) && p.running());
  });
  if (running) {
    push_toast("Stop the run on that project before removing it from the list.");
    return;
  }
  // The parked chats are saved, then the group goes.
  agent_panel::save_parked_project(panel.services, panel.open_sessions(), path);
  panel.drop_parked_sessions(path);
  std::erase_if(warm_projects_,
                [&](const ProjectRecord& w) { return w.workspace && workspace::paths_equal(*w.workspace, path); });
  const std::size_t before = settings_.recents.size();
  std::erase_if(settings_.recents, [&](const stdfs::path& r) { return workspace::paths_equal(r, path); });
  const bool last_cleared = settings_.last_workspace && workspace::paths_equal(*settings_.last_workspace, path);
  if (last_cleared) settings_.last_workspace.reset();
  if (settings_.recents.size() != before || last_cleared) {
    (void)settings_.save(*settings_file_);
    (void)cached_listing(ctx_.time(), true);
  }
}

void App::close_project() {
  if (!active_project_.workspace) return;
  if (agent_side_->any_run_active()) {
    push_toast("Finish or stop the current run before closing the project.");
    return;
  }
  const stdfs::path folder = *active_project_.workspace;
  save_workspace_ui_states();
  agent_panel::AgentPanel& panel = agent_side_->panel();
  if (!panel.visible().project_folder) panel.visible().project_folder = folder;
  // The project's chats are saved; closing replaces them, not the panel.
  agent_panel::save_project_chats(panel.services, panel.shown(), *panel.visible().project_folder);
  (void)panel.replace_project_chats();
  panel.chats_changed = true;
  panel.restore_session_id.reset();
  panel.restore_attempted = false;
  // Discarded, not parked: its lock and watcher go with it, and source
  // control lets go of its repository.
  active_project_ = ProjectRecord{};
  feature<source_control::SourceControlFeature>().forget_workspace_data();
  feature<extension_dockable::ExtensionsFeature>().forget_workspace_data();
  engine_->mcp_connections().active_workspace().set(std::nullopt);
  // The phones' routes and greetings have no project now.
  feature<PhoneFeature>().announce_project(std::nullopt);
  settings_.last_workspace.reset();
  (void)settings_.save(*settings_file_);
  shell_.centre_view = CentreView::Editor;
  (void)cached_listing(ctx_.time(), true);
}

void App::rebuild_past_conversations() {
  past_conversations_ = build_saved_chat_groups(active_project_.workspace, settings_.recents,
                                                [](const stdfs::path& p) { return sessions::list_saved_sessions(p); });
}

void App::draw_past_conversations(ui::Context& ctx) {
  if (!past_conversations_open_) return;
  ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool open = true;
  if (ImGui::Begin("Open past conversation###past_conversations", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PushFont(ui::proportional_font(15));
    ImGui::TextUnformatted("  Open past conversation");
    ImGui::PopFont();
    ImGui::TextWrapped("Reopen a saved chat. Picking one in another project switches to it.");
    if (past_conversations_.empty()) ImGui::TextDisabled("No saved conversations yet.");
    std::optional<std::pair<stdfs::path, std::string>> picked;
    ImGui::BeginChild("past_conversations_list", ImVec2(0, std::min(440.0f, 40.0f + 24.0f * 10)), false);
    for (const SavedChatGroup& g : past_conversations_) {
      const bool current = active_project_.workspace && workspace::paths_equal(*active_project_.workspace, g.path);
      ImGui::TextUnformatted(("  " + g.name + (current ? "  \u00b7 current" : "")).c_str());
      ImGui::PushID(g.path.string().c_str());
      for (const sessions::SessionSummary& s : g.sessions) {
        const bool shown = current && agent_side_->panel().visible().record.session_id == s.id;
        const std::string text = (shown ? "\u25cf " : "") + saved_chat_title(s.first_user_prompt) + "##" + s.id;
        if (ImGui::Selectable(text.c_str())) picked = std::make_pair(g.path, s.id);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", saved_chat_hover(s, !current).c_str());
      }
      ImGui::PopID();
    }
    ImGui::EndChild();
    if (ImGui::Button("Close")) open = false;
    if (picked) {
      open = false;
      open_saved_chat(picked->first, picked->second);
    }
  }
  ImGui::End();
  if (!open) past_conversations_open_ = false;
  (void)ctx;
}

void App::open_saved_chat(const stdfs::path& project, const std::string& session_id) {
  const bool same_project =
      active_project_.workspace && workspace::paths_equal(*active_project_.workspace, project);
  if (same_project && agent_side_->panel().visible().record.session_id == session_id) return;
  // A run in progress keeps the operator where the run is: refused before any
  // project switch, so a refused open never leaves them elsewhere.
  if (agent_side_->panel().project_running()) {
    push_toast("Finish or stop the current run before opening another conversation.");
    return;
  }
  if (!same_project) open_workspace(project);
  (void)agent_side_->panel().open_saved_conversation(ctx_, project, session_id);
  ctx_.request_repaint("saved conversation opened");
}

void App::draw_projects_home(ui::Context& ctx) {
  const ui::Visuals& v = ctx.visuals();
  const std::optional<stdfs::path>& active = active_project_.workspace;
  std::vector<stdfs::path> warm;
  for (const ProjectRecord& w : warm_projects_) {
    if (w.workspace) warm.push_back(*w.workspace);
  }
  std::vector<stdfs::path> recent;
  for (const stdfs::path& r : settings_.recents) {
    const bool is_active = active && workspace::paths_equal(*active, r);
    const bool is_warm =
        std::any_of(warm.begin(), warm.end(), [&](const stdfs::path& w) { return workspace::paths_equal(w, r); });
    if (!is_active && !is_warm) recent.push_back(r);
  }
  auto status_line = [&](const stdfs::path& p, bool bullets) -> std::string {
    const std::optional<ProjectRunStatus> s = agent_side_->panel().project_has_active_run(p);
    if (!s) return "";
    const bool running = *s != ProjectRunStatus::Idle;
    if (bullets) return running ? "\u25cf running  " : "\u25e6 idle  ";
    return running ? "running  " : "idle  ";
  };
  std::optional<stdfs::path> open_request;
  std::optional<stdfs::path> remove_request;
  bool pick_request = false;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float page_w = std::clamp(avail - 44.0f, 280.0f, 720.0f);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - page_w) * 0.5f));
  ImGui::BeginGroup();
  ImGui::PushFont(ui::proportional_font(20));
  ImGui::TextUnformatted("  Projects");
  ImGui::PopFont();
  ImGui::TextDisabled("Click a project to switch. Open projects stay warm; switching back is instant.");
  auto card = [&](const stdfs::path& p, const std::string& status, const char* tag, const char* hover,
                  bool removable) {
    ImGui::PushID(p.string().c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float card_h = 10 + 20 + 18 + 18 + 10;
    const bool clicked = ImGui::InvisibleButton("card", ImVec2(page_w, card_h));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && hover) ImGui::SetTooltip("%s", hover);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + page_w, at.y + card_h),
                      (hovered ? scale_color(v.selection_bg, 0.22f) : v.faint_bg).packed(), 8);
    dl->AddRect(at, ImVec2(at.x + page_w, at.y + card_h), v.noninteractive.bg_stroke.color.packed(), 8);
    const std::string name = project_display_name(p);
    dl->AddText(ui::proportional_font(15), 15, ImVec2(at.x + 14, at.y + 10), name_hue_color(p.string()).packed(),
                name.c_str());
    dl->AddText(ImVec2(at.x + 14, at.y + 32), v.weak_text_color().packed(), p.string().c_str());
    dl->AddText(ImVec2(at.x + 14, at.y + 50), v.text_color().packed(), (status + tag).c_str());
    if (removable && ImGui::BeginPopupContextItem("recent_card_menu")) {
      if (remove_from_list_item()) {
        remove_request = p;
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PopID();
    return clicked;
  };
  if (active) {
    ImGui::TextDisabled("ACTIVE");
    const std::string s = agent_side_->panel().visible().run.running ? "\u25cf running  " : "\u25e6 idle  ";
    (void)card(*active, s, "active", nullptr, false);
  }
  if (!warm.empty()) {
    ImGui::TextDisabled("OPEN \u00b7 WARM");
    for (const stdfs::path& p : warm) {
      if (card(p, status_line(p, true), "warm", nullptr, false)) open_request = p;
    }
  }
  if (!recent.empty()) {
    ImGui::TextDisabled("RECENT");
    ImGui::TextDisabled("Right-click a card to remove it from this list (folder stays on disk).");
    for (const stdfs::path& p : recent) {
      if (card(p, status_line(p, false), "open", "Click to open \u00b7 Right-click to remove from list", true)) {
        open_request = p;
      }
    }
  }
  if (ImGui::Button("  Open folder\u2026")) pick_request = true;
  ImGui::EndGroup();
  if (open_request) {
    open_workspace(*open_request);
    shell_.centre_view = CentreView::Editor;
  }
  if (remove_request) remove_recent_project(*remove_request);
  if (pick_request) apply_command(cmd::PickWorkspace{});
}

}  // namespace vessarin::app
