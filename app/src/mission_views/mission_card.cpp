/*
 * Draws a mission as a collapsible card in the chat, with a wrapping header and a body that
 * depends on the mission's status. An unfinished mission shows its current step, a window of its
 * plan and its verification gates; a finished one shows its completion summary and leftover steps.
 * The card changes no mission itself: clicks are written to the caller's requests, and what was
 * drawn is returned for the caller. Just the expanded flag is kept between frames, in the UI
 * memory under the mission id. A separate row of resume controls stands on its own at the end.
 */
#include "mission_views/mission_card.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "chat_text/notice_records.hpp"
#include "chat_text/text_helpers.hpp"
#include "mission_views/mission_completion_row.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel {

namespace {

using brain::rpg::TodoItem;
using brain::rpg::TodoStatus;

constexpr ui::Color32 kStepAmber = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kItemGreen = ui::Color32::rgb(74, 199, 107);
constexpr ui::Color32 kXpYellow = ui::Color32::rgb(242, 193, 78);
constexpr ui::Color32 kDoneColor = ui::Color32::rgb(57, 217, 138);
constexpr ui::Color32 kDoneOutline = ui::Color32::rgba(40, 152, 97, 179);
constexpr ui::Color32 kDoneFill = ui::Color32::rgba(5, 17, 11, 20);

// Hashes the id by pointer and length, so the view need not be null-terminated. The seed keeps it
// apart from other hashes of the same id.
ImGuiID mcard_id(std::string_view mission_id) {
  const ImGuiID base = ImHashStr("mission_card");
  return ImHashData(mission_id.data(), mission_id.size(), base);
}

// The expanded flag's key: "mission_card" salted with the mission id.
ui::WidgetId mcard_memory_id(std::string_view mission_id) {
  return ui::with_word(ui::text_id("mission_card"), mission_id);
}

ui::TextFormat mcard_fmt(float size, ui::Color32 color) {
  return ui::TextFormat{size, ui::FontFamily::proportional(), color};
}

// A label at the cursor; returns its rectangle.
ui::Rect mcard_label(std::string_view text, const ui::TextFormat& fmt) {
  const ui::Galley g = ui::layout_text(text, fmt);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ui::paint_galley(ImGui::GetWindowDrawList(), p, g);
  // The placeholder makes the painted text an ImGui item, so a following hover text or item
  // rectangle refers to it. It is at least 1 by 1 even for empty text, while the returned
  // rectangle keeps the measured size.
  ImGui::Dummy(ImVec2(std::max(g.size.x, 1.0f), std::max(g.size.y, 1.0f)));
  return ui::Rect{p.x, p.y, p.x + g.size.x, p.y + g.size.y};
}

// A row: a glyph, then the text cut to the line with the whole text as tooltip.
void mcard_step_row(ui::Context& ctx, char32_t glyph, ui::Color32 glyph_color, std::string_view text,
                    ui::Color32 text_color, bool strong, bool struck) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Measured before the glyph is placed, while the cursor is still at the row's left edge; the
  // room for the text is worked out from it.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 20.0f);
  const ui::TextFormat gf = mcard_fmt(13, glyph_color);
  const ui::Rect g = mcard_label(widgets::glyph_text(glyph), gf);
  const float x = g.x1 + 6;
  const ui::TextFormat tf = mcard_fmt(13, text_color);
  const std::string trimmed(text::trim(text));
  // The text gets what remains right of the glyph. Example: a row starting at 100 and 300 wide,
  // with the glyph ending at 113, puts the text at 119 and leaves 281.
  const std::string cut = ui::cut_to_width(trimmed, tf, std::max(start.x + width - x, 1.0f));
  ImGui::SetCursorScreenPos(ImVec2(x, start.y));
  const ui::Rect t = widgets::card_label(cut, widgets::CardText{13, ui::FontFamily::proportional(), text_color,
                                                                widgets::TextFit::Extend, strong});
  if (struck) {
    // The strike line sits on a pixel centre to stay crisp: edges at 20 and 37 have their middle
    // at 28.5, floored to 28 and drawn at 28.5.
    const float y = std::floor((t.y0 + t.y1) * 0.5f) + 0.5f;
    ui::Painter::window().line(ImVec2(t.x0, y), ImVec2(t.x1, y), ui::Stroke{1, text_color});
  }
  if (cut != trimmed) ui::hover_text(trimmed);
  // The cursor was moved by hand, so it is put back at the left edge below the taller of glyph and
  // text. The zero-height item then registers that position with ImGui's layout.
  ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(g.y1, t.y1) + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(width, 0));
  (void)ctx;
}

void mcard_gap(float h) { ImGui::Dummy(ImVec2(1, h)); }

// Dereferences `view.completion` unchecked; the card calls this only when it is set.
void mcard_completion(ui::Context& ctx, const MissionCardView& view) {
  const MissionCompletion& c = *view.completion;
  chat_text::MissionCompletionInfo info;
  info.summary = c.summary;
  info.completed_at = c.completed_at;
  info.recalled = c.recalled;
  info.linked = c.linked;
  // Awards are summed in 64 bits and capped at the 32-bit maximum when passed on, so a huge total
  // saturates instead of wrapping.
  std::uint64_t xp = 0;
  std::size_t level_ups = 0;
  for (const MissionXpAward& a : c.xp_awards) {
    xp += a.xp;
    if (a.level_up) ++level_ups;
  }
  draw_mission_completion_row(ctx, kDoneColor, &info,
                              static_cast<std::uint32_t>(std::min<std::uint64_t>(xp, UINT32_MAX)), level_ups,
                              kXpYellow);
  if (const auto line = outcome_line(c)) {
    mcard_gap(3);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ui::Rect g = mcard_label(ui::icon_text(ui::Icon::CheckCircle), mcard_fmt(13, kDoneColor));
    ImGui::SetCursorScreenPos(ImVec2(g.x1 + 6, p.y));
    mcard_label(line->first, mcard_fmt(13, ctx.visuals().text_color()));
    ui::hover_text(line->second);
  }
  std::vector<const TodoItem*> left;
  for (const TodoItem& t : view.todos) {
    if (t.status != TodoStatus::Done) left.push_back(&t);
  }
  if (!left.empty()) {
    mcard_gap(4);
    // The label counts all unfinished steps, even when the loop below stops at `kLeftRows`.
    mcard_label(std::to_string(left.size()) + " left", mcard_fmt(widgets::small_text_size(), ctx.visuals().weak_text_color()));
    for (std::size_t i = 0; i < std::min(left.size(), kLeftRows); ++i) {
      mcard_step_row(ctx, ui::code_point(ui::Icon::Circle), ctx.visuals().weak_text_color(), left[i]->text,
                     ctx.visuals().text_color(), false, false);
    }
  }
}

// Draws the current step first as a "Now" row, then the window around it, then the gates, and
// records in `drawn` what appeared.
void mcard_plan(ui::Context& ctx, const MissionCardView& view, MissionCardRequests& requests, MissionCardDrawn& drawn) {
  const ui::Visuals& v = ctx.visuals();
  const std::optional<std::size_t> current = current_step(view.todos);
  if (current) {
    drawn.now_step = current;
    mcard_step_row(ctx, ui::code_point(ui::Icon::ArrowsClockwise), kStepAmber,
                   "Now  " + std::string(text::trim(view.todos[*current].text)), kStepAmber, true, false);
    mcard_gap(3);
  } else if (view.todos.empty()) {
    mcard_label("Laying out the plan\u2026", mcard_fmt(13, v.weak_text_color()));
  }
  const auto [begin, end] = step_window(view.todos.size(), current);
  for (std::size_t i = begin; i < end; ++i) {
    // The current step already has its "Now" row. It still counts as part of the window, so it is
    // in neither `step_rows` nor the "more" number.
    if (current && i == *current) continue;
    const TodoItem& t = view.todos[i];
    // Steps may share the same text, so the index keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    switch (t.status) {
      case TodoStatus::Pending:
        mcard_step_row(ctx, ui::code_point(ui::Icon::Circle), v.weak_text_color(), t.text, v.text_color(), false,
                       false);
        break;
      case TodoStatus::InProgress:
        mcard_step_row(ctx, ui::code_point(ui::Icon::ArrowsClockwise), kStepAmber, t.text,
                       widgets::strong_text_color(v), true, false);
        break;
      case TodoStatus::Done:
        mcard_step_row(ctx, ui::code_point(ui::Icon::Check), kItemGreen, t.text, v.weak_text_color(), false, true);
        break;
    }
    ImGui::PopID();
    drawn.step_rows.push_back(i);
  }
  if (end - begin < view.todos.size()) {
    // Counts the steps outside the window: 12 steps with a window from 2 to 9 give "+5 more".
    drawn.more = view.todos.size() - (end - begin);
    mcard_label("+" + std::to_string(*drawn.more) + " more on the board", mcard_fmt(widgets::small_text_size(), v.weak_text_color()));
  }
  if (!view.gates.empty()) {
    mcard_gap(3);
    for (std::size_t i = 0; i < view.gates.size(); ++i) {
      const std::string& gate = view.gates[i];
      // The offset keeps gate ids clear of the step ids, which start at 0. Each gate needs its own
      // id because all the remove buttons have the same label.
      ImGui::PushID(static_cast<int>(10'000 + i));
      const ImVec2 p = ImGui::GetCursorScreenPos();
      // While a removal is pending the buttons take no clicks, so no further removal can be
      // requested from here.
      ImGui::BeginDisabled(view.gate_removal_pending);
      // The request carries the full command, not the shortened label, so the receiver can tell
      // which gate is meant.
      if (ImGui::SmallButton(ui::icon_text(ui::Icon::X).c_str())) requests.remove_gate = gate;
      ImGui::EndDisabled();
      ui::hover_text("Remove this gate (it won't block completion)");
      const float x = ImGui::GetItemRectMax().x + 6;
      const float bottom = ImGui::GetItemRectMax().y;
      ImGui::SetCursorScreenPos(ImVec2(x, p.y));
      const ui::TextFormat mono{13, ui::FontFamily::monospace(), v.text_color()};
      const std::string label = gate_label(gate);
      const float room = std::max(p.x + ImGui::GetContentRegionAvail().x - x, 1.0f);
      mcard_label(ui::cut_to_width(label, mono, room), mono);
      ui::hover_text("$ " + std::string(text::trim(gate)));
      ImGui::SetCursorScreenPos(ImVec2(p.x, std::max(bottom, ImGui::GetItemRectMax().y) + ImGui::GetStyle().ItemSpacing.y));
      ImGui::Dummy(ImVec2(1, 0));
      ImGui::PopID();
      ++drawn.gate_rows;
    }
  }
}

}  // namespace

bool mission_card_done(std::string_view status) { return text::equals_ignore_ascii_case(status, "done"); }

// A step in progress wins over an earlier pending one: {Done, Pending, InProgress} gives 2, while
// {Done, Pending} gives 1. An empty or fully done list gives none.
std::optional<std::size_t> current_step(const std::vector<TodoItem>& todos) {
  for (std::size_t i = 0; i < todos.size(); ++i) {
    if (todos[i].status == TodoStatus::InProgress) return i;
  }
  for (std::size_t i = 0; i < todos.size(); ++i) {
    if (todos[i].status != TodoStatus::Done) return i;
  }
  return std::nullopt;
}

std::pair<std::size_t, std::size_t> step_window(std::size_t n, std::optional<std::size_t> current) {
  if (n <= kStepWindow) return {0, n};
  // The window ends up to three steps after the current one, so the reader sees what comes next.
  // With 20 steps and current step 10 the end is 14, showing 11 to 13 after it; with 12 steps the
  // end is clamped to 12. No current step, or step 0, uses the first `kStepWindow` steps.
  std::size_t e = current && *current > 0 ? *current + 4 : kStepWindow;
  e = std::min(e, n);
  // The comparison guards the unsigned subtraction, which would wrap for an end smaller than the
  // window.
  return {e > kStepWindow ? e - kStepWindow : 0, e};
}

std::string gate_count_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " gate" : " gates"); }

std::string gate_label(std::string_view command) {
  const std::string_view trimmed = text::trim(command);
  // The limit counts characters of the trimmed command, without the "$ " prefix.
  if (text::char_count(trimmed) > kGateChars) return "$ " + chat_text::truncate_chars(trimmed, kGateChars);
  return "$ " + std::string(trimmed);
}

std::optional<std::pair<std::string, std::string>> outcome_line(const MissionCompletion& completion) {
  // The first outcome with non-blank text is used, giving its shortened text and a tooltip of the
  // full text with one detail per line. Later outcomes are not shown; the summary is the fallback,
  // and a blank summary means no line.
  for (const MissionOutcome& o : completion.outcomes) {
    const std::string trimmed(text::trim(o.text));
    if (trimmed.empty()) continue;
    std::string tip = trimmed;
    if (!o.details.empty()) tip += "\n" + text::join(o.details, "\n");
    return std::make_pair(chat_text::truncate_chars(trimmed, kOutcomeChars), std::move(tip));
  }
  const std::string summary(text::trim(completion.summary));
  if (summary.empty()) return std::nullopt;
  return std::make_pair(chat_text::truncate_chars(summary, kOutcomeChars), summary);
}

bool mission_card_expanded(ui::Context& ctx, std::string_view mission_id) {
  const bool* kept = ctx.memory().get<bool>(mcard_memory_id(mission_id));
  // A card with no stored flag counts as expanded, so new missions open unfolded.
  return kept == nullptr || *kept;
}

void set_mission_card_expanded(ui::Context& ctx, std::string_view mission_id, bool expanded) {
  ctx.memory().insert<bool>(mcard_memory_id(mission_id), expanded);
}

MissionCardDrawn draw_mission_card(ui::Context& ctx, const MissionCardView& view, const MissionCardColors& colors,
                                   MissionCardRequests& requests, float width) {
  const ui::Visuals& v = ctx.visuals();
  const bool done = mission_card_done(view.status);
  bool expanded = mission_card_expanded(ctx, view.mission_id);
  MissionCardDrawn drawn;
  // Scopes the ImGui ids to this mission, since cards in the same chat repeat labels such as "Show
  // on board".
  ImGui::PushID(static_cast<int>(mcard_id(view.mission_id)));
  ui::Frame frame = ui::Frame{}.margins(ui::Margin{8, 8, 6, 6}).rounded(6).fixed_width(
      width > 0 ? width : std::max(ImGui::GetContentRegionAvail().x, 80.0f));
  if (done) {
    frame.stroked(ui::Stroke{1.5f, kDoneOutline}).filled(kDoneFill);
  } else {
    frame.stroked(ui::Stroke{1, widgets::to_straight_alpha(ui::scale_color(colors.frame_stroke.value_or(colors.accent), 0.45f))})
        .filled(v.faint_bg);
  }
  const ui::FrameResponse shown = frame.show([&] {
    bool show_clicked = false;
    bool over_button = false;
    const std::optional<std::size_t> current = current_step(view.todos);
    ui::Row row(ctx, ui::text_id("mission_card_header"), ui::RowLayout::Wrapping, 6);
    row.item([&] {
      mcard_label(
          ui::icon_text(expanded ? ui::Icon::CaretDown : ui::Icon::CaretRight),
          mcard_fmt(13, v.text_color()));
    });
    row.item([&] {
      ui::Frame{}
          .margins(ui::Margin{5, 5, 1, 1})
          .rounded(4)
          .filled(done ? kDoneColor : colors.accent)
          .show([&] { mcard_label(done ? "DONE" : "MISSION", mcard_fmt(widgets::small_text_size(), colors.badge_text)); });
    });
    row.item([&] {
      if (ImGui::SmallButton("Show on board")) show_clicked = true;
      // Remembered because the button lies inside the header, whose own click handling must leave
      // the button's area alone.
      over_button = ImGui::IsItemHovered();
      ui::hover_text("Open the Mission Board and center this card on the blueprint");
    });
    row.item([&] { mcard_label(view.status, mcard_fmt(13, done ? kDoneColor : v.weak_text_color())); });
    if (!view.todos.empty()) {
      row.item([&] {
        mcard_label(std::to_string(view.todos_done) + "/" + std::to_string(view.todos.size()),
                    mcard_fmt(13, colors.accent));
      });
    }
    if (view.route_label) {
      row.item([&] {
        mcard_label(chat_text::ellipsize_middle(*view.route_label, kRouteChars), mcard_fmt(13, v.weak_text_color()));
        ui::hover_text("This mission run is using " + *view.route_label);
      });
    }
    if (!view.gates.empty()) {
      row.item([&] {
        mcard_label(gate_count_text(view.gates.size()), mcard_fmt(13, colors.accent));
        ui::hover_text("This mission can't be marked Done until its verification command(s) pass.");
      });
    }
    row.item([&] {
      // Collapsed, the header shows the current step in place of the title, so progress stays
      // visible. With no step left it falls back to the title.
      if (!expanded && current) {
        mcard_label(
            ui::icon_text(ui::Icon::ArrowsClockwise) + "  " + std::string(text::trim(view.todos[*current].text)),
            mcard_fmt(13, kStepAmber));
      } else {
        mcard_label(view.title, mcard_fmt(13, v.text_color()));
      }
    });
    // The header's rectangle is known only once the row is finished, so the click and cursor tests
    // come after it.
    const ui::Rect header = row.finish();
    if (show_clicked) requests.show_on_board = true;
    // The header is not an ImGui item, so the click is tested by hand. The window hover check
    // keeps clicks on another window lying over the card from folding it.
    const bool header_clicked = !show_clicked && !over_button && ImGui::IsMouseClicked(0) &&
                                ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                                ImGui::IsMouseHoveringRect(ImVec2(header.x0, header.y0), ImVec2(header.x1, header.y1));
    if (header_clicked) {
      // The local flag is flipped before the body is drawn, so the body appears or vanishes in the
      // same frame.
      expanded = !expanded;
      requests.toggled = true;
    }
    if (ImGui::IsMouseHoveringRect(ImVec2(header.x0, header.y0), ImVec2(header.x1, header.y1)) && !over_button) {
      ui::set_cursor(ui::Cursor::PointingHand);
    }
    if (expanded) {
      mcard_gap(4);
      // A finished mission without a completion record shows its header alone, and its plan is not
      // drawn either.
      if (done && view.completion) {
        mcard_completion(ctx, view);
      } else if (!done) {
        mcard_plan(ctx, view, requests, drawn);
      }
    }
  });
  ImGui::PopID();
  // Stored after drawing so that a toggle made inside the frame is kept for the next one.
  set_mission_card_expanded(ctx, view.mission_id, expanded);
  drawn.expanded = expanded;
  drawn.height = shown.rect.height();
  return drawn;
}

// `right` is the screen x where the row ends. The two flags are only ever set to true here, so the
// caller clears them beforehand.
void draw_mission_resume_buttons(ui::Context& ctx, ui::Color32 text, ui::Color32 fill, std::string_view title,
                                 float right, bool& resume, bool& show_on_board) {
  (void)ctx;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleColor(ImGuiCol_Text, text.packed());
  ImGui::PushStyleColor(ImGuiCol_Button, fill.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
  const std::string label = ui::icon_text(ui::Icon::ArrowsClockwise) + "  Resume";
  if (ImGui::Button(label.c_str())) resume = true;
  // Takes off the rounding, which was pushed last. The item spacing stays in force for the rest of
  // the row and is popped at the end.
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  const std::string shown = chat_text::ellipsize_middle(title, kResumeRowTitleChars);
  ImGui::TextUnformatted(shown.c_str());
  ui::hover_text(title);
  // The board button keeps to the row's right end; a row too narrow for
  // both puts it straight after the title.
  const char* board_label = "Show on board";
  // The button's width is computed before it is drawn, as its label plus the padding on both
  // sides.
  const float bw = ImGui::CalcTextSize(board_label).x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::SameLine();
  // Example: with `right` at 500 and a button 100 wide, x is 400; if the title already ends past
  // that and the cursor stands at 430, the button starts at 430 and never covers the title.
  const float x = std::max(ImGui::GetCursorScreenPos().x, right - bw);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  if (ImGui::Button(board_label)) show_on_board = true;
  ui::hover_text("Highlight this mission on the board");
  ImGui::PopStyleVar();
}

}  // namespace vessarin::agent_panel
