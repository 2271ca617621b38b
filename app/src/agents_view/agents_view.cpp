/*
 * Draws the project's agent roster with its buttons, the reset and unsaved-changes confirmations,
 * the class manager and an introductory text. Each frame `draw_agents_view` first takes in
 * finished background work, then draws; a click mostly just fills the frame's `ActionSlot`, which
 * `apply_roster_action` carries out once drawing is over. Until then the indexes held in an action
 * still match the lists they were drawn from. A few clicks change flags in the shared
 * `AgentsTabState` directly, so the view compares those flags before and after drawing to know
 * that more frames are needed.
 */
#include "agents_view/agents_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "agent/roster/roster.hpp"
#include "board/board_text.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agents_view {

namespace {

namespace roster = agent::roster;

constexpr ui::Color32 kResetWarning = ui::Color32::rgb(0xd8, 0xa2, 0x00);
constexpr ImU32 kWarnAmber = IM_COL32(0xff, 0xb4, 0x54, 255);
// A row with its buttons beside the name is 26 points high; with the buttons below, the name line
// is added, which makes 46.
constexpr float kRowHeight = 26;
constexpr float kNameLine = 20;

// Serves both `Button` and `SmallButton`, since a small button drops only the vertical padding.
// The whole label is measured, so one carrying a "##" suffix would come out too wide.
float button_width(std::string_view label) {
  return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Buttons from the right edge leftwards on the current line; returns the x
// where the leftmost one starts.
template <std::size_t N>
float right_buttons(const std::string (&labels)[N], const std::function<void(std::size_t)>& clicked) {
  // Labels run from right to left, so the first one sits at the right edge. All positions are
  // window-local. With the edge at 300, widths 50 and 40 and a spacing of 8, the buttons start at
  // 250 and 202, and 194 is returned: one spacing is already taken off, so text clipped there
  // keeps a gap.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float x = ImGui::GetWindowContentRegionMax().x;
  const float y = ImGui::GetCursorPosY();
  for (std::size_t i = 0; i < N; ++i) {
    x -= button_width(labels[i]);
    ImGui::SetCursorPos(ImVec2(x, y));
    if (ImGui::SmallButton(labels[i].c_str())) clicked(i);
    x -= spacing;
    // The last button gets no `SameLine`, so whatever follows starts on a new line.
    if (i + 1 < N) ImGui::SameLine();
  }
  return x;
}

// The name from the loaded class record wins; the built-in name stands in when no record has the
// slug, as while the classes are not loaded, or when its name is empty.
std::string class_display_name(const AgentsTabState& state, roster::AgentClass cls) {
  const std::string_view slug = roster::agent_class_word(cls);
  for (const auto& c : state.classes) {
    if (c.slug == slug && !c.display_name.empty()) return c.display_name;
  }
  return roster::default_class_config(cls).display_name;
}

// A colour that does not parse as hex falls back to the theme's text colour, so the sigil stays
// visible.
ImU32 agent_colour(std::string_view color) {
  if (const auto c = widgets::parse_hex_color(color)) return c->packed();
  return ImGui::GetColorU32(ImGuiCol_Text);
}

// One entry of the list: sigil, name, class, level, and its buttons at the
// right; `below` puts the buttons on a line of their own (the roster's three
// do not fit beside a name in a narrow side bar). The name is cut where the
// buttons begin, or at the list's edge.
float row_height(bool below) { return below ? kNameLine + kRowHeight : kRowHeight; }

// The buttons are drawn before the text, because only their left edge tells where the name must be
// cut. The cursor is then put back to the row's start for the text.
void agent_row(const Agent& agent, int class_index, const std::string& detail, const AgentsFrame& frame,
               const std::function<float()>& buttons, bool below = false) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float row_y = ImGui::GetCursorPosY();
  if (below) ImGui::SetCursorPosY(row_y + kNameLine);
  const float left = buttons();
  // `left` and the content edge are window-local and include the scroll offset; adding this origin
  // turns them into the screen coordinates that the clip rectangle takes.
  const float window_x = ImGui::GetWindowPos().x - ImGui::GetScrollX();
  const float clip_right = below ? window_x + ImGui::GetWindowContentRegionMax().x : window_x + left;
  const char32_t glyph = board::agent_sigil_glyph(agent.sigil, class_index);
  // When the buttons reach further left than the row's start, the maximum leaves an empty
  // rectangle instead of an inverted one.
  ImGui::PushClipRect(start, ImVec2(std::max(start.x, clip_right), start.y + kRowHeight), true);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (below ? 2 : 4)));
  ImGui::PushStyleColor(ImGuiCol_Text, agent_colour(agent.color));
  ImGui::TextUnformatted(widgets::glyph_text(glyph).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::TextUnformatted(agent.display_name.c_str());
  ImGui::SameLine();
  ImGui::TextDisabled("%s", detail.c_str());
  ImGui::PopClipRect();
  // The row ends at a fixed height whatever was drawn in it. The list clipper counts on exactly
  // this step between rows.
  ImGui::SetCursorPosY(row_y + row_height(below));
}

}  // namespace

void draw_roster_actions(ActionSlot& slot, AgentsTabState& state) {
  const std::string labels[] = {"Reload", "New agent", "Reset team"};
  right_buttons(labels, [&](std::size_t i) {
    // Reload needs no action: with the marker cleared, `ensure_agents_loaded` asks for a new read
    // on the next frame.
    if (i == 0) state.loaded.reset();
    if (i == 1) slot = action::NewAgent{};
    // This only opens the confirmation; the reset itself is sent by the Reset button there.
    if (i == 2) state.reset_confirm_open = true;
  });
  // The tooltip belongs to the item drawn last, which is "Reset team" because it is the last
  // label. Reordering the labels would move the tooltip to another button.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Replace the roster with the built-in default team");
}

// `open` is the state's own flag, so both buttons close the confirmation at once, while the reset
// waits in the slot until drawing ends.
void draw_reset_team_confirm(ActionSlot& slot, bool& open) {
  ImGui::PushStyleColor(ImGuiCol_Text, kResetWarning.packed());
  ImGui::TextWrapped("%s",
                     "Replace the entire roster with the default team? Custom agents and run history are lost "
                     "(avatars stay).");
  ImGui::PopStyleColor();
  if (ImGui::SmallButton("Reset")) {
    slot = action::ResetTeam{};
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::SmallButton("Cancel##reset_team")) open = false;
}

void draw_agents_tab(ActionSlot& slot, AgentsTabState& state, const AgentsFrame& frame) {
  ImGuiListClipper clipper;
  // Only rows in view are laid out, which works because each roster row has the same height. The
  // value must match the `below` argument given to `agent_row`.
  clipper.Begin(static_cast<int>(state.roster.size()), row_height(true));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto i = static_cast<std::size_t>(row);
      const Agent& agent = state.roster[i];
      ImGui::PushID(row);
      const auto level = state.levels.find(agent.id);
      const std::string detail = class_display_name(state, agent.agent_class) + "  Lv " +
                                 std::to_string(level != state.levels.end() ? level->second : 1);
      // The pending delete is kept by id, not by index, so the question stays with its agent when
      // the roster is read again in another order.
      const bool asking = state.pending_delete == agent.id;
      agent_row(agent, static_cast<int>(agent.agent_class), detail, frame, [&] {
        if (asking) {
          // "Cancel" takes the right edge, where "Delete" was on the row before, so a second click
          // on the same spot cancels instead of confirming.
          const std::string labels[] = {"Cancel", "Confirm delete"};
          return right_buttons(labels, [&](std::size_t b) {
            if (b == 0) slot = action::CancelDelete{};
            if (b == 1) slot = action::Delete{agent.id};
          });
        }
        const std::string labels[] = {"Delete", "Save as premade", "Edit"};
        return right_buttons(labels, [&](std::size_t b) {
          if (b == 0) slot = action::AskDelete{i};
          if (b == 1) slot = action::SaveAsPremade{i};
          if (b == 2) slot = action::EditAgent{i};
        });
      }, true);
      ImGui::PopID();
    }
  }
  clipper.End();
  if (ImGui::Button("+  New agent")) slot = action::NewAgent{};
  ImGui::SameLine();
  if (ImGui::Button("Agent classes")) slot = action::OpenClassManager{};

  ImGui::Spacing();
  ImGui::TextDisabled("Premade specialists");
  for (std::size_t i = 0; i < state.premades.size(); ++i) {
    const Agent& premade = state.premades[i];
    // The offsets 10000 and 20000 keep the ImGui ids of the three lists apart, as equal button
    // labels would otherwise clash. This holds while a list has fewer than 10000 entries.
    ImGui::PushID(static_cast<int>(10000 + i));
    agent_row(premade, static_cast<int>(premade.agent_class), class_display_name(state, premade.agent_class), frame,
              [&] {
                const std::string labels[] = {"Add"};
                return right_buttons(labels, [&](std::size_t) { slot = action::AddPremade{i}; });
              });
    ImGui::PopID();
  }

  // Only default members whose id is not in the roster are offered, so an empty roster shows the
  // whole team. The action carries the index in the full team, not among the rows shown: if
  // members 0 and 2 are present, the row for member 1 still sends 1.
  const std::vector<Agent> team = roster::default_team();
  bool heading = false;
  for (std::size_t i = 0; i < team.size(); ++i) {
    const bool present = std::any_of(state.roster.begin(), state.roster.end(),
                                     [&](const Agent& a) { return a.id == team[i].id; });
    if (present) continue;
    if (!heading) {
      ImGui::Spacing();
      ImGui::TextDisabled("Default team");
      heading = true;
    }
    ImGui::PushID(static_cast<int>(20000 + i));
    agent_row(team[i], static_cast<int>(team[i].agent_class), class_display_name(state, team[i].agent_class), frame,
              [&] {
                const std::string labels[] = {"Add"};
                return right_buttons(labels, [&](std::size_t) { slot = action::AddDefaultMember{i}; });
              });
    ImGui::PopID();
  }
}

void draw_agent_editor_modal(ui::Context& ctx, AgentsTabState& state, const AgentsFrame& frame, ActionSlot& slot) {
  // Taken before the body is drawn, so an edit made in this frame counts as unsaved from the next
  // frame on.
  const bool dirty = agent_editor_dirty(state);
  const std::string title = state.editor.editing_id ? "Edit agent" : "New agent";
  const agent::ToolPosture posture = effective_editor_posture(state);
  // Only the editor's own controls close it: backdrop clicks and Escape do not.
  (void)ui::Modal("agent_editor").size(560, 0).show(ctx, [&] {
    draw_agent_editor_body(ctx, state, title, posture, dirty, frame, slot);
  });
}

void draw_discard_confirm_modal(ui::Context& ctx, const AgentsTabState& state, ActionSlot& slot) {
  constexpr float kWidth = 420;
  const ui::ModalResponse r = ui::Modal("agent_editor_discard_confirm").size(kWidth + 24, 0).show(ctx, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    // An empty item of full width holds the content at 420 points, which the button positions
    // below rely on.
    ImGui::Dummy(ImVec2(kWidth, 0));
    const ImVec2 badge = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 centre(badge.x + 17, badge.y + 17);
    draw->AddCircleFilled(centre, 15, IM_COL32(0xff, 0xb4, 0x54, 77));
    const std::string warn = ui::icon_text(ui::Icon::Warning);
    const ImVec2 size = ImGui::CalcTextSize(warn.c_str());
    // The size was measured at the current font size, so it is scaled to the 18 points drawn
    // before being halved. A glyph 13 wide at font size 13 becomes 18 wide and starts 9 left of
    // the centre.
    draw->AddText(nullptr, 18, ImVec2(centre.x - size.x * 18 / ImGui::GetFontSize() / 2, centre.y - 9), kWarnAmber,
                  warn.c_str());
    // Drawing into the draw list does not move the cursor; this reserves the badge's space so that
    // the text starts beside it.
    ImGui::Dummy(ImVec2(34, 34));
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::TextUnformatted("Save changes before closing?");
    // The text starts 42 points in, 34 for the badge and 8 for the spacing, so taking off 42 ends
    // the wrap at the content's right edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWidth - 42);
    ImGui::TextWrapped("%s",
                       "You have unsaved edits. Closing now can discard the changes you made in this agent profile.");
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 10));
    // A name of blanks only turns off "Save changes"; the other two choices stay available.
    const bool blank = text::trim(state.editor.display_name).empty();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The buttons are placed from the right edge leftwards, each at an absolute position, so their
    // drawing order is the reverse of how they read.
    float x = ImGui::GetCursorPosX() + kWidth;
    const float y = ImGui::GetCursorPosY();
    x -= button_width("Cancel");
    ImGui::SetCursorPos(ImVec2(x, y));
    if (ImGui::Button("Cancel")) slot = action::KeepEditing{};
    x -= spacing + button_width("Don't save");
    ImGui::SetCursorPos(ImVec2(x, y));
    if (ImGui::Button("Don't save")) slot = action::DiscardAndClose{};
    x -= spacing + button_width("Save changes");
    ImGui::SetCursorPos(ImVec2(x, y));
    const ui::Color32 accent = ctx.visuals().selection_bg;
    ImGui::PushStyleColor(ImGuiCol_Button, ui::scale_color(accent, 0.45f).packed());
    ImGui::PushStyleColor(ImGuiCol_Border, accent.packed());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.5f);
    ImGui::BeginDisabled(blank);
    if (ImGui::Button("Save changes")) slot = action::SaveAndClose{};
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    // This pops the item spacing pushed at the top of the modal; the pop before it was for the
    // border size.
    ImGui::PopStyleVar();
  });
  // A request to close counts as Keep editing, so edits are not lost by it. It is ignored while
  // ImGui reports an open popup.
  if (r.close_requested && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) slot = action::KeepEditing{};
}

void draw_class_manager_modal(ui::Context& ctx, AgentsTabState& state, ActionSlot& slot) {
  // The list may have become shorter since the row was picked. With no classes at all the index
  // stays 0 without naming a record, so the form below is skipped.
  if (state.selected_class >= state.classes.size()) state.selected_class = 0;
  // Escape and backdrop clicks leave it open.
  (void)ui::Modal("agent_class_manager").size(720 + 24, 0).show(ctx, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    ImGui::Dummy(ImVec2(720, 0));
    const ui::Visuals& v = ctx.visuals();
    // The header's frame is painted behind it once its size is known.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The header is drawn into channel 1 and its frame afterwards into channel 0; the merge puts
    // channel 0 first, so the frame ends up behind the text.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(top.x + 6, top.y + 6));
    ImGui::BeginGroup();
    draw_agent_class_manager_header();
    ImGui::EndGroup();
    const ImVec2 bottom(top.x + 720, ImGui::GetItemRectMax().y + 6);
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(top, bottom, v.faint_bg.packed(), v.inactive.rounding.nw);
    draw->AddRect(top, bottom, v.selection_stroke.color.packed(), v.inactive.rounding.nw, 0, 1.0f);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y));
    // An item after the moved cursor makes the window's content size take in the frame's lower
    // edge.
    ImGui::Dummy(ImVec2(0, 0));
    // The status is repeated here because the view's own status line lies behind the modal.
    if (state.status) ImGui::TextColored(kStatusRed.to_float(), "%s", state.status->c_str());
    if (ImGui::BeginTable("class_manager_columns", 2, ImGuiTableFlags_None, ImVec2(720, 0))) {
      // The two columns take 700 of the table's 720 points, which leaves 20 for cell padding.
      ImGui::TableSetupColumn("rows", ImGuiTableColumnFlags_WidthFixed, 220);
      ImGui::TableSetupColumn("form", ImGuiTableColumnFlags_WidthFixed, 480);
      ImGui::TableNextColumn();
      for (std::size_t i = 0; i < state.classes.size(); ++i) draw_agent_class_row(slot, state, i);
      ImGui::TableNextColumn();
      if (!state.classes.empty()) draw_agent_class_form(state);
      ImGui::EndTable();
    }
    ImGui::Separator();
    draw_reset_builtins(slot, state.writing);
    ImGui::PopStyleVar();
  });
}

void draw_agents_view(ui::Context& ctx, AgentsTabState& state, const AgentsFrame& frame,
                      const AgentsServices& services) {
  perf::PerfScope scope("agents.ui");
  if (!frame.workspace) {
    ImGui::TextUnformatted("No folder open.");
    return;
  }
  const stdfs::path& root = *frame.workspace;
  // This comes before anything is drawn, so the lists, and the indexes taken from them, belong to
  // this workspace for the whole frame.
  ensure_agents_loaded(state, root, services, ctx);
  drain_portrait_picks(state, ctx);
  ActionSlot slot;

  const float header_y = ImGui::GetCursorPosY();
  const std::string count = std::to_string(state.roster.size()) + " agents";
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(count.c_str());
  // The actions share the count's row when they fit beside it.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Three gaps for three buttons: one before each, including the one that parts them from the
  // count.
  const float actions = button_width("Reload") + button_width("New agent") + button_width("Reset team") + 3 * spacing;
  // After the count the cursor is already on the next line, so the space left is the full width.
  // If the count and the buttons fit in it, the cursor goes back up; if not, the buttons stay on
  // the line below.
  if (ImGui::CalcTextSize(count.c_str()).x + actions <= ImGui::GetContentRegionAvail().x) {
    ImGui::SetCursorPosY(header_y);
  }
  // Both flags are noted before the controls are drawn, since Reload and the reset confirmation
  // change them without filling the slot.
  const bool confirm_was_open = state.reset_confirm_open;
  const bool was_loaded = state.loaded.has_value();
  // The roster's writes go one after another: its controls wait while one runs.
  ImGui::BeginDisabled(state.writing);
  draw_roster_actions(slot, state);
  if (state.reset_confirm_open) draw_reset_team_confirm(slot, state.reset_confirm_open);
  ImGui::EndDisabled();
  if (state.status) {
    ImGui::PushTextWrapPos(ImGui::GetContentRegionAvail().x + ImGui::GetCursorPosX());
    ImGui::TextColored(kStatusRed.to_float(), "%s", state.status->c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Separator();
  ImGui::BeginChild("agents_list", ImVec2(0, 0));
  ImGui::BeginDisabled(state.writing);
  draw_agents_tab(slot, state, frame);
  ImGui::EndDisabled();
  ImGui::EndChild();

  if (state.editor_open) {
    draw_agent_editor_modal(ctx, state, frame, slot);
    if (state.discard_confirm_open) draw_discard_confirm_modal(ctx, state, slot);
  }
  if (state.class_manager_open) draw_class_manager_modal(ctx, state, slot);
  // Applied only after all lists are drawn: the rows hold references and indexes into them, which
  // a change in the middle of drawing could invalidate.
  if (slot) apply_roster_action(state, *slot, ctx, root, services);
  // What a click changed is drawn by the next frames: a modal that fits its
  // content shows from its second frame on.
  // A click on the toolkit's own pieces (a combo's list) needs them too.
  const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  if (slot || clicked || confirm_was_open != state.reset_confirm_open || was_loaded != state.loaded.has_value()) {
    // The count is lowered in this same frame, so 3 gives a repaint request now and in the next
    // two frames: three more frames are drawn, then the view rests. Each new press or release
    // starts the count again.
    state.repaint_frames = 3;
  }
  if (state.repaint_frames > 0) {
    --state.repaint_frames;
    ctx.request_repaint("agents.action");
  }
}

void draw_agents_intro(ui::Context& ctx, const std::optional<stdfs::path>& workspace, const AgentsTabState& state) {
  (void)ctx;
  ImGui::Dummy(ImVec2(0, 24));
  ImGui::TextUnformatted((ui::icon_text(ui::Icon::Lightning) + "  Agents").c_str());
  ImGui::Separator();
  // Lines wrap at 640 points at most, and earlier when the panel is narrower.
  ImGui::PushTextWrapPos(std::min(ImGui::GetContentRegionAvail().x, 640.0f) + ImGui::GetCursorPosX());
  ImGui::TextWrapped("%s",
                     "The agents who work on this project. The operator talks to one of them; the others take "
                     "delegated work and missions. Each agent belongs to a class, which gives it its colour, its "
                     "sigil, its default expertise and the tools it may use.");
  ImGui::Spacing();
  ImGui::TextWrapped("%s",
                     "Use the list beside this to add agents, edit their names, expertise, model route, skills and "
                     "portraits, save them as premade specialists for other projects, or reset the team.");
  // The counts appear only with a folder open, and read 0 while its roster has not been loaded
  // yet.
  if (workspace) {
    ImGui::Spacing();
    ImGui::TextDisabled("%zu agents on this project's roster, %zu premade specialists.", state.roster.size(),
                        state.premades.size());
  }
  ImGui::PopTextWrapPos();
}

}  // namespace vessarin::agents_view
