// The project side's drawing: the title bar's project pill and switcher
// popup, the Projects home page, the past-conversations window, and the two
// advisory modals a workspace open may raise (another instance seems to use
// the same project brain; the folder lies inside another project). Neither
// modal blocks anything (the workspace is open already): closing one only
// removes the notice; the lock file and the settings stay untouched.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "agent_panel/parts/panel_helpers.hpp"
#include "main/projects/project_host.hpp"
#include "main/projects/project_peers.hpp"
#include "main/shell/shell_state.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "workspace/local_state.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::app {

namespace {

using agent_panel::name_hue_color;
using agent_panel::name_initials;
using agent_panel::ProjectRunStatus;
using ui::scale_color;

constexpr const char* kRemoveTooltip = "Drop from Recents only \u2014 folder and .vessarin brain stay on disk";
constexpr float kLockWidth = 470.0f;
constexpr float kNestedWidth = 420.0f;

// Idle leaves the switch and shares the grey below with any value outside the enumerators. There
// is no default label, so a compiler can still warn when a new status is added and not handled
// here.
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

// The dummy reserves 21 by 15 points in the layout, then everything is painted over it through the
// draw list, so the badge behaves as one ordinary item for whatever follows. The initials are
// centred by their measured size: text 11 wide starts (21 - 11) * 0.5 = 5 points in.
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
  // The label doubles as the ImGui id, so two rows with the same label in one id scope would
  // clash. The button draws nothing itself; the fill and the text are painted over its rectangle
  // afterwards, the fill first so that it stays under the text.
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

// A size of 0 or less stands for the current font size.
void strong_label(const char* text, float size = 0) {
  ImFont* font = ui::proportional_font(size > 0 ? size : ImGui::GetFontSize());
  ImGui::PushFont(font);
  ImGui::TextUnformatted(text);
  ImGui::PopFont();
}

// A null font keeps the current one, and push and pop hang on the same test so the font stack
// stays balanced. The text goes through "%s" because a path or notice may hold percent signs. An
// outer PushTextWrapPos, as both modals set, decides where the lines break.
void weak_wrapped(const std::string& text, ImFont* font = nullptr) {
  if (font) ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  if (font) ImGui::PopFont();
}

}  // namespace

// Two buttons; a click on either lowers `open`. "Dismiss" is not drawn in the
// frame "Continue anyway" was clicked.
void draw_continue_anyway(bool& open) {
  if (ImGui::Button("Continue anyway")) {
    open = false;
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button("Dismiss")) open = false;
}

// Each of the three returns at once when its own state says there is nothing to show, so this can
// run on every frame.
void ProjectHost::draw_modals(ui::Context& ctx) {
  draw_lock_warning(ctx);
  draw_past_conversations(ctx);
  draw_nested_warning(ctx);
}

// Draws the pill, the command pill and, while it is open, the popup. At most one action comes back
// per frame: a later assignment replaces an earlier one, and nothing is carried out here, so the
// lists stay unchanged while their rows are drawn.
std::optional<SwitcherAction> ProjectHost::draw_switcher(ui::Context& ctx, float pill_width, float row_h) {
  const ui::Visuals& v = ctx.visuals();
  std::optional<SwitcherAction> action;
  const std::optional<stdfs::path>& active = active_.workspace;
  const std::string name = active ? project_display_name(*active) : std::string();
  const std::string label = (name.empty() ? std::string("No workspace") : name) + "##project_pill";
  // The hue is taken from the whole path, not the shown name, so folders that share a last
  // component are not tied to one colour.
  const ui::Color32 colour = active ? name_hue_color(active->string()) : v.text_color();
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  const bool pill_clicked = ImGui::Button(label.c_str(), ImVec2(pill_width, row_h));
  ImGui::PopStyleColor();
  // The rectangle is that of the last submitted item, so it has to be read before the command pill
  // is drawn. The popup's place and its triangle both depend on it.
  const ImVec2 pill_min = ImGui::GetItemRectMin();
  const ImVec2 pill_max = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Projects \u00b7 open, switch, close, or remove from list");
  // At this point switcher_popup_was_open still holds the previous frame's answer, as BeginPopup
  // is called further down. A press that began while the popup was showing is remembered, so that
  // its release does not reopen the popup the press dismissed. Moving this below BeginPopup would
  // lose that.
  if (ImGui::IsItemActivated()) parts_.shell.switcher_press_closed = parts_.shell.switcher_popup_was_open;
  if (pill_clicked) {
    if (!parts_.shell.switcher_press_closed && !ImGui::IsPopupOpen("project_switcher_popup")) {
      ImGui::OpenPopup("project_switcher_popup");
    }
    // The mark lasts for one click. If the button is released elsewhere it stays set, but the next
    // press on the pill writes it afresh before it is read.
    parts_.shell.switcher_press_closed = false;
    // The popup sizes itself in its first frame and shows from the next.
    ctx.request_repaint("switcher popup");
  }
  ImGui::SameLine(0, 6);
  const bool pill = ImGui::Button(">_##command_pill", ImVec2(48, row_h));
  // Carried out at the side bar's drain, before the palette draws: the
  // press is seen before the palette closes on a press outside it.
  if (ImGui::IsItemActivated()) parts_.commands.push(cmd::PressCommandPill{});
  if (pill) parts_.commands.push(cmd::ClickCommandPill{});
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Commands (Ctrl+Shift+P)");

  const float popup_w = switcher_popup_width(ImGui::GetMainViewport()->Size.x);
  const float vp_x0 = ImGui::GetMainViewport()->Pos.x;
  const float vp_x1 = vp_x0 + ImGui::GetMainViewport()->Size.x;
  const float pill_centre = (pill_min.x + pill_max.x) * 0.5f;
  // The popup is centred under the pill and pushed back inside the viewport. The inner max keeps
  // the upper bound from falling below the lower one, which std::clamp requires: with a viewport
  // from 0 to 180 and a popup 200 wide, the bound would be -20, so it becomes 0 and the popup
  // starts at the left edge.
  const float popup_x = std::clamp(pill_centre - popup_w * 0.5f, vp_x0, std::max(vp_x0, vp_x1 - popup_w));
  // Position and size apply to the next window begun, so they must directly precede BeginPopup. A
  // closed popup discards them, so they do not leak into another window. The height of 0 fits the
  // popup to its rows.
  ImGui::SetNextWindowPos(ImVec2(popup_x, pill_max.y + 8));
  ImGui::SetNextWindowSize(ImVec2(popup_w, 0));
  parts_.shell.switcher_popup_was_open = ImGui::BeginPopup("project_switcher_popup");
  // EndPopup may be called only after BeginPopup returned true, so a closed popup leaves here
  // without it.
  if (!parts_.shell.switcher_popup_was_open) return action;
  {
    // The triangle on the popup's top edge points at the pill.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    // The triangle rises 7 points above the popup, where the popup's own draw list would clip it;
    // hence the foreground list.
    const ImVec2 wp = ImGui::GetWindowPos();
    // The tip stays 14 points from either side, which keeps its 16-point base clear of the
    // corners. For a popup at x 100 and 300 wide the tip lies in 114..386 and the base within
    // 106..394.
    const float tip = std::clamp(pill_centre, wp.x + 14, wp.x + popup_w - 14);
    fg->AddTriangleFilled(ImVec2(tip - 8, wp.y), ImVec2(tip + 8, wp.y), ImVec2(tip, wp.y - 7),
                          v.window_fill.packed());
  }
  const float inner_w = ImGui::GetContentRegionAvail().x;
  const std::vector<SwitcherEntry> open = parts_.chats.open_projects(active);
  if (active) {
    // The current project's card.
    const ui::Color32 accent = v.selection_stroke.color.a == 0 ? v.selection_bg : v.selection_stroke.color;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float card_h = 25;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Moves a channel 14% of the way from a to b. The difference is taken as a signed int, so a
    // darker accent works too: 40 towards 200 gives 62, 200 towards 40 gives 178. The result lies
    // between the two inputs and so fits a byte.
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
    const std::optional<ProjectRunStatus> status = parts_.chats.run_status(*active);
    const float open_w = ImGui::CalcTextSize("OPEN").x;
    // `right` moves leftwards as each piece is placed, and the name gets what remains. With
    // inner_w 300, "OPEN" 30 wide and a status 50 wide, it goes from 262 to 206 relative to the
    // card; the name starts at 34 and has 206 - 6 - 34 = 166 points.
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
    // On a narrow card the difference can be negative; 0 keeps the clip rectangle from turning
    // inside out and simply shows no name.
    const float room = std::max(0.0f, right - 6 - name_x);
    ImGui::PushClipRect(ImVec2(name_x, p.y), ImVec2(name_x + room, p.y + card_h), true);
    ImGui::RenderTextEllipsis(dl, ImVec2(name_x, p.y + 5), ImVec2(name_x + room, p.y + card_h), name_x + room,
                              name_x + room, name.c_str(), nullptr, nullptr);
    ImGui::PopClipRect();
    // The name was painted without submitting an item, so this dummy over the same area gives the
    // full-path tooltip something to be hovered.
    ImGui::Dummy(ImVec2(room, 15));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", active->string().c_str());
    // The card itself was only painted, so the cursor is set by hand to 6 points below it; where
    // the dummy left it depends on the item spacing.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + card_h + 6));
  }
  const std::vector<stdfs::path> offer = switcher_offer_list(open, parts_.settings.recents, active);
  if (!offer.empty()) {
    ImGui::TextDisabled("SWITCH TO");
    for (const stdfs::path& path : offer) {
      const std::string row_name = project_display_name(path);
      const ui::Color32 row_colour = name_hue_color(path.string());
      std::optional<ProjectRunStatus> row_status;
      // Recents that are not open keep an empty status, and their rows then show neither a status
      // text nor a status line in the tooltip.
      for (const SwitcherEntry& e : open) {
        if (workspace::paths_equal(e.path, path)) row_status = e.status;
      }
      // All rows use the same inner ids ("row", "x##rm", "row_menu"), so the path scope is what
      // keeps them apart.
      ImGui::PushID(path.string().c_str());
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const bool row_clicked = ImGui::InvisibleButton("row", ImVec2(inner_w, 24));
      const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
      // Taken now because it refers to the last item, which is still the row. The menu is opened
      // from this saved answer after other items have been drawn.
      const bool right_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
      if (ImGui::IsItemHovered()) {
        // The temporary string lives until the end of the whole call, so its c_str() is still
        // valid while the tooltip is formatted.
        ImGui::SetTooltip("Switch to %s%s\nRight-click to remove from list", path.string().c_str(),
                          row_status ? (std::string("\nStatus: ") + agent_panel::run_status_text(*row_status)).c_str()
                                     : "");
      }
      ImDrawList* dl = ImGui::GetWindowDrawList();
      if (hovered) dl->AddRectFilled(p, ImVec2(p.x + inner_w, p.y + 24), scale_color(v.selection_bg, 0.22f).packed(), 2);
      // The badge and the remove button are laid over the row by moving the cursor. The place
      // after the row is kept here and restored below, so they do not shift the rows that follow.
      const ImVec2 after = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(p.x + 4, p.y + 4.5f));
      draw_initials_badge(row_name, row_colour);
      // The text starts 31 points in, after the badge and its margins. A status other than Idle
      // comes first and pushes the name along: one 50 wide puts the name at 31 + 56 = 87.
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
      // OpenPopup and BeginPopup must run in the same id scope, as the popup's id is hashed with
      // the row's path; outside it the menu would not be found.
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
  // The row menus have ended by now, so the current popup is the switcher itself. The rows are
  // invisible buttons, which do not close a popup by themselves as menu items do.
  if (action) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return action;
}

// Sorts the projects into active, warm and recent, draws a card for each, and acts on what was
// clicked once the page is complete.
void ProjectHost::draw_projects_home(ui::Context& ctx) {
  const ui::Visuals& v = ctx.visuals();
  const std::optional<stdfs::path>& active = active_.workspace;
  std::vector<stdfs::path> warm;
  for (const ProjectRecord& w : warm_) {
    if (w.workspace) warm.push_back(*w.workspace);
  }
  std::vector<stdfs::path> recent;
  for (const stdfs::path& r : parts_.settings.recents) {
    // A recent that is active or warm already has its card above. With A active, B warm and
    // recents A, B, C, only C is listed under RECENT.
    const bool is_active = active && workspace::paths_equal(*active, r);
    const bool is_warm =
        std::any_of(warm.begin(), warm.end(), [&](const stdfs::path& w) { return workspace::paths_equal(w, r); });
    if (!is_active && !is_warm) recent.push_back(r);
  }
  // Empty when the chats hold nothing for the project. NeedsInput counts as running here, as only
  // Idle is told apart. The two trailing spaces separate the status from the tag that the card
  // appends.
  auto status_line = [&](const stdfs::path& p, bool bullets) -> std::string {
    const std::optional<ProjectRunStatus> s = parts_.chats.run_status(p);
    if (!s) return "";
    const bool running = *s != ProjectRunStatus::Idle;
    if (bullets) return running ? "\u25cf running  " : "\u25e6 idle  ";
    return running ? "running  " : "idle  ";
  };
  // Clicks are only noted while the cards are drawn. Carrying them out at once could change the
  // active project, which is read through a reference, or the recents in the middle of the page.
  std::optional<stdfs::path> open_request;
  std::optional<stdfs::path> remove_request;
  bool pick_request = false;
  const float avail = ImGui::GetContentRegionAvail().x;
  // The page takes the available width less 44, kept in 280..720, and is then centred: 1000
  // available gives 720 with an indent of 140, and 300 gives 280 with an indent of 10. Below 280
  // the indent stops at 0 and the page runs over the edge.
  const float page_w = std::clamp(avail - 44.0f, 280.0f, 720.0f);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - page_w) * 0.5f));
  // The group makes each new line start at the indented position; without it only the first line
  // would be moved.
  ImGui::BeginGroup();
  ImGui::PushFont(ui::proportional_font(20));
  ImGui::TextUnformatted("  Projects");
  ImGui::PopFont();
  ImGui::TextDisabled("Click a project to switch. Open projects stay warm; switching back is instant.");
  if (opening_) ImGui::TextUnformatted(("Opening " + project_display_name(*opening_) + "\u2026").c_str());
  // One invisible button covers the whole card and the texts are painted on it, so a click
  // anywhere counts. The path is the id scope for the card and its menu, which works because a
  // path shows up in just one of the three sections.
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
    // The menu attaches to the last submitted item. The painting above submits none, so that is
    // still the card's button; an item added in between, or moving this below the spacing dummy,
    // would attach it elsewhere.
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
    // The active card goes by the shown chat rather than by status_line, and its click result is
    // dropped because the project is already open.
    const std::string s = parts_.chats.shown_chat_running() ? "\u25cf running  " : "\u25e6 idle  ";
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
    // This only requests the open, and the centre turns to the editor without waiting for it to
    // finish. Until then the page shows the "Opening" line if it is drawn again.
    request_open_workspace(*open_request);
    parts_.shell.centre_view = CentreView::Editor;
  }
  if (remove_request) remove_recent_project(*remove_request);
  if (pick_request) run_command(cmd::PickWorkspace{});
}

// Does nothing unless the window was asked for. The close box, the Close button and a pick all
// lower the local `open`, and the lasting flag follows it at the end.
void ProjectHost::draw_past_conversations(ui::Context& ctx) {
  if (!past_conversations_open_) return;
  (void)take_past_conversations();
  ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  // The position is applied only when the window appears, so it can be dragged afterwards, while
  // the size is forced on each frame. The pivot of 0.5 puts the window's middle, not its corner,
  // on the viewport's centre.
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool open = true;
  if (ImGui::Begin("Open past conversation###past_conversations", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PushFont(ui::proportional_font(15));
    ImGui::TextUnformatted("  Open past conversation");
    ImGui::PopFont();
    ImGui::TextWrapped("Reopen a saved chat. Picking one in another project switches to it.");
    // Held back while the listing is still loading, so an empty list is not mistaken for a project
    // without chats.
    if (!past_conversations_loading() && past_conversations_.empty()) ImGui::TextDisabled("No saved conversations yet.");
    // Holds copies of the path and the id, so the pick does not depend on the list once the child
    // has been closed and the chat is opened.
    std::optional<std::pair<stdfs::path, std::string>> picked;
    // Ten rows of 24 plus 40 give a height of 280; the cap of 440 would matter only from 17 rows
    // on. Longer lists scroll inside the child.
    ImGui::BeginChild("past_conversations_list", ImVec2(0, std::min(440.0f, 40.0f + 24.0f * 10)), false);
    // Inside the list, so the window is as high (and centred at the same
    // place) as once the rows are in.
    if (past_conversations_loading()) ImGui::TextDisabled("Loading\u2026");
    for (const SavedChatGroup& g : past_conversations_) {
      const bool current = active_.workspace && workspace::paths_equal(*active_.workspace, g.path);
      ImGui::TextUnformatted(("  " + g.name + (current ? "  \u00b7 current" : "")).c_str());
      ImGui::PushID(g.path.string().c_str());
      for (const sessions::SessionSummary& s : g.sessions) {
        // The dot needs both the current project and a matching session id, so an equal id in
        // another project's group is not marked.
        const bool shown = current && parts_.chats.shown_session_id() == s.id;
        // The session id after "##" is not displayed but keeps rows with equal titles, such as
        // several untitled ones, distinct for ImGui.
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
  // End is required even when Begin returned false, for example for a window that is fully
  // clipped, so it stands outside the if.
  ImGui::End();
  if (!open) past_conversations_open_ = false;
  (void)ctx;
}

// The local `open` starts true on each frame; the buttons lower it from inside the lambda, and the
// modal's own close request is the other way out. Both clear the flag that brought the warning up.
void ProjectHost::draw_lock_warning(ui::Context& ctx) {
  if (!workspace_lock_warning_) return;
  bool open = true;
  const ui::ModalResponse response = ui::Modal("workspace-lock-warning").size(kLockWidth + 24.0f, 0).show(ctx, [&] {
    // The wrap position is an x within the window, so the width is added to the cursor's x. It
    // covers the strong labels as well as the weak text until it is popped.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kLockWidth);
    strong_label("Workspace already open", ImGui::GetFontSize() * 1.3f);
    ImGui::Dummy(ImVec2(0, 6));
    strong_label("Another Vessarin instance appears to be using this workspace's brain.");
    ImGui::Dummy(ImVec2(0, 6));
    weak_wrapped(
        "Concurrent access to `.vessarin` can corrupt recall or stall shared brain caches. This warning is "
        "advisory only; the workspace will stay open if you continue.");
    if (active_.workspace) {
      ImGui::Dummy(ImVec2(0, 6));
      weak_wrapped(workspace::display_path(*active_.workspace), ui::monospace_font(ImGui::GetFontSize()));
    }
    ImGui::PopTextWrapPos();
    // Leaves a gap of 12 and also holds the content at its full width when the text is short.
    ImGui::Dummy(ImVec2(kLockWidth, 12));
    ImGui::Separator();
    draw_continue_anyway(open);
  });
  if (!open || response.close_requested) {
    workspace_lock_warning_ = false;
    // The frame loop idles without input: the frame without the modal is
    // drawn now, not at the next pointer move.
    ctx.request_repaint("warning closed");
  }
}

// Works like the lock warning, but the notice text itself is the state: emptying the optional on
// close makes the next call return at the top.
void ProjectHost::draw_nested_warning(ui::Context& ctx) {
  if (!nested_project_notice_) return;
  const std::string notice = *nested_project_notice_;
  bool got_it = false;
  const ui::ModalResponse response = ui::Modal("nested_project_warning").size(kNestedWidth + 24.0f, 0).show(ctx, [&] {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kNestedWidth);
    std::string heading;
    heading += ui::icon_text(ui::Icon::Warning);
    heading += "  Nested project";
    strong_label(heading.c_str(), 15.0f);
    ImGui::Dummy(ImVec2(0, 6));
    weak_wrapped(notice);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(kNestedWidth, 12));
    got_it = ImGui::Button("Got it");
  });
  if (got_it || response.close_requested) {
    nested_project_notice_.reset();
    ctx.request_repaint("warning closed");
  }
}

}  // namespace vessarin::app
