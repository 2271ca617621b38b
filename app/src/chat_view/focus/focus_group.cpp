/*
 * Draws the collapsible groups of tool calls and the action lines inside them, laying everything
 * out again from the entries on each frame. A group row opens into a height-limited scroll box of
 * action lines, and an open action adds a body below its line, chosen by the call's kind. Which
 * groups and actions are open is kept in the caller's FocusViewState, under the group's start
 * index or the call's key. Hover flags and scroll heights live in the context's memory and carry
 * over from one frame to the next. A request to open a file leaves through the conversation slots.
 */
#include "chat_view/focus/focus_group.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "chat_text/live_status.hpp"
#include "chat_text/run_footer.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_text/tool_intent.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/plain_result.hpp"
#include "tool_cards/shell_card.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::focus {

namespace {

using sessions::ToolStatus;
using sessions::TranscriptEntry;
using sessions::TranscriptTool;
using widgets::CardText;
using tool_cards::kCardGreen;
using tool_cards::kCardRed;
using widgets::TextFit;
using chat_text::ToolActionKind;
using widgets::to_straight_alpha;

// The floor of 1 keeps widths and rectangles built from this value from collapsing when the window
// leaves no room.
float avail() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }
void space(float h) { ImGui::Dummy(ImVec2(0, h)); }
CardText small(ui::Color32 c, TextFit fit = TextFit::Extend) {
  return {widgets::small_text_size(), ui::FontFamily::proportional(), c, fit};
}
CardText body(ui::Color32 c, TextFit fit = TextFit::Extend) {
  return {ui::kProportionalSizes[0], ui::FontFamily::proportional(), c, fit};
}
// Measures the string unwrapped: the wrap width of 0 turns wrapping off, and the huge maximum
// width never cuts the text short.
float text_width(std::string_view s, ImFont* font, float size) {
  return font->CalcTextSizeA(size, 1e9f, 0, s.data(), s.data() + s.size()).x;
}

// The inset box of an open group and of an action's body.
ui::Frame inset_frame(const ui::Visuals& v, float width) {
  // Callers pass the available width less 4, which is -3 when that width is at its floor of 1, so
  // the fixed width is held at 1 or more below.
  ui::Frame f;
  f.margins(ui::Margin{10, 10, 8, 8})
      .filled(to_straight_alpha(ui::scale_color(v.extreme_bg, 0.72f)))
      .stroked(ui::Stroke{1, to_straight_alpha(ui::scale_color(v.noninteractive.bg_stroke.color, 0.7f))})
      .rounded(8)
      .fixed_width(std::max(width, 1.0f));
  return f;
}

// A vertical scroll area at most `max_height` tall that fits its content
// (measured the frame before).
void bounded_scroll(ui::Context& ctx, ui::WidgetId id, float max_height, const std::function<void()>& content) {
  // The area needs a height before its content is laid out, so it uses the one stored last frame;
  // the first frame has none and takes `max_height`.
  const ui::WidgetId height_id = ui::with_word(id, "height");
  const float last = ctx.memory().get_or_insert(height_id, max_height);
  ui::ScrollAreaOptions o;
  o.height = std::clamp(last, 1.0f, max_height);
  const ui::ScrollResponse r = ui::scroll_area(ctx, "focus_scroll_" + std::to_string(id), o, content);
  const float want = std::clamp(r.content_height, 1.0f, max_height);
  // With a limit of 240 and 90 of content, the first frame is 240 high, stores 90 and asks for a
  // repaint; the next frame finds 90 and settles. The half-point tolerance keeps tiny rounding
  // differences from requesting repaints without end.
  if (std::fabs(want - last) > 0.5f) {
    ctx.memory().insert(height_id, want);
    ctx.request_repaint("focus list height");
  }
}

// Whether the pointer was over the rectangle stored under `id` last frame;
// stores this frame's answer for the next.
bool hovered_last_frame(ui::Context& ctx, ui::WidgetId id, bool now) {
  // `stored` refers to the memory slot itself, so the old answer has to be copied out before the
  // new one overwrites it.
  bool& stored = ctx.memory().get_or_insert(ui::with_word(id, "hovered"), false);
  const bool was = stored;
  stored = now;
  return was;
}

// The header row of an action or group, clickable as one region.
struct ClickRow {
  bool clicked = false;
  bool hovered = false;
  ui::Rect rect;
};
// Lays an invisible button over a row that is already painted, then puts the cursor back, so the
// layout continues as if the button took no room. Callers first move the cursor below the row,
// because that is where it returns to.
ClickRow click_region(const ui::Rect& r, ui::WidgetId id) {
  const ImVec2 resume = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  // The button label is "head" for every row, so the pushed id is what tells the rows apart.
  ImGui::PushID(static_cast<int>(id));
  ClickRow out;
  out.rect = r;
  // ImGui asserts on an invisible button with a zero side, hence the minimum of 1 each way.
  out.clicked = ImGui::InvisibleButton("head", ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
  out.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(resume);
  if (out.hovered) ui::set_cursor(ui::Cursor::PointingHand);
  return out;
}

// Shows the command, if the result names one, above a scrolling log of the output lines. Either
// part may be missing, and the box then holds just the label and whatever is there.
void draw_shell_body(ui::Context& ctx, const TranscriptTool& tool, ui::WidgetId action_id) {
  const ui::Visuals& v = ctx.visuals();
  const tool_cards::ShellOutput out = tool_cards::parse_shell_output(tool.result);
  inset_frame(v, avail() - 4).show([&] {
    widgets::card_label("Shell", body(v.weak_text_color()));
    if (out.command) {
      // ImGui puts its own item spacing around the spacer, so one spacing is taken off the wanted
      // gap.
      space(6 - ImGui::GetStyle().ItemSpacing.y);
      widgets::draw_code_line(ctx, "$ " + chat_text::replace_unsupported_glyphs(*out.command), tool_cards::accent_colour(v),
                                 true);
    }
    if (!out.lines.empty()) {
      space(8 - ImGui::GetStyle().ItemSpacing.y);
      const float row_h = kFocusLogRow;
      bounded_scroll(ctx, ui::with_word(action_id, "shell_body"), kFocusScrollMax, [&] {
        const float top = ImGui::GetScrollY();
        const float bottom = top + ImGui::GetWindowHeight();
        // Long output costs no more than what is in view, because rows outside the window are not
        // laid out. With 18-point rows, a scroll of 180 and a window 240 high, the span 180 to 420
        // touches rows 10 to 23.
        const chat_text::RowRange range = chat_text::visible_row_range(out.lines.size(), top, bottom, row_h);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        for (std::size_t i = range.first; i < range.end; ++i) {
          // Each row is placed by its index and not after the previous one, so the skipped rows
          // above it need no items of their own.
          ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(i) * row_h));
          widgets::add_mono_row_label(ctx, chat_text::replace_unsupported_glyphs(out.lines[i].text), v.text_color());
        }
        // The scroll range has to cover all lines, not just the drawn ones, so one empty item of
        // the full height is laid from the origin: 500 lines make 9000 points. `bounded_scroll`
        // gets its content height from this too.
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy(ImVec2(1, static_cast<float>(out.lines.size()) * row_h));
      });
    }
  });
}

// The name and the path to open come from the call's summary, the diff and its counts from the
// result. Without a path in the summary the header has no button, and without a name it says
// "file".
void draw_file_body(ui::Context& ctx, const TranscriptTool& tool, ui::WidgetId action_id, ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const view_model::FocusDiffLines diff = view_model::focus_diff_lines(tool.result);
  // Counted from the whole result and not from `diff.lines`, which may leave lines out.
  const chat_text::DiffLineCounts counts = chat_text::count_diff_lines(tool.result);
  const std::string name = chat_text::display_file_name(tool.summary).value_or("file");
  const std::optional<std::string> path = chat_text::path_from_call_summary(tool.summary);
  const ui::Color32 added_tint = v.dark ? ui::Color32::rgba(15, 32, 19, 41) : ui::Color32::rgba(12, 24, 14, 31);
  const ui::Color32 removed_tint = ui::scale_color(kRemovedText, v.dark ? 0.18f : 0.13f);
  inset_frame(v, avail() - 4).show([&] {
    draw_file_change_header(ctx, name, counts.added, counts.removed, path, slots.file_link);
    if (!diff.lines.empty()) {
      space(6 - ImGui::GetStyle().ItemSpacing.y);
      const float row_h = kFocusLogRow;
      bounded_scroll(ctx, ui::with_word(action_id, "file_body"), kFocusScrollMax, [&] {
        const float top = ImGui::GetScrollY();
        const float bottom = top + ImGui::GetWindowHeight();
        const chat_text::RowRange range = chat_text::visible_row_range(diff.lines.size(), top, bottom, row_h);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // Measured inside the scroll area, so the tints below span the area's own content width
        // and not that of the box around it.
        const float w = avail();
        const ui::Painter p = ui::Painter::window();
        for (std::size_t i = range.first; i < range.end; ++i) {
          const std::string_view line = diff.lines[i];
          const ImVec2 at(origin.x, origin.y + static_cast<float>(i) * row_h);
          ui::Color32 colour = v.weak_text_color();
          if (line.starts_with("+")) {
            // The tint is painted before the label so that it lies behind the text.
            p.rect_filled(ui::Rect{at.x, at.y, at.x + w, at.y + row_h}, {}, to_straight_alpha(added_tint));
            colour = kAddedText;
          } else if (line.starts_with("-")) {
            p.rect_filled(ui::Rect{at.x, at.y, at.x + w, at.y + row_h}, {}, to_straight_alpha(removed_tint));
            colour = kRemovedText;
          }
          ImGui::SetCursorScreenPos(at);
          widgets::add_mono_row_label(ctx, chat_text::replace_unsupported_glyphs(line), colour);
        }
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy(ImVec2(1, static_cast<float>(diff.lines.size()) * row_h));
      });
    }
    // This note stands below the scroll area, so it stays in sight wherever the diff is scrolled
    // to.
    if (diff.hidden > 0) {
      space(2);
      widgets::card_label("+" + std::to_string(diff.hidden) + " more lines", small(v.weak_text_color()));
    }
  });
}

void draw_result_card(ui::Context& ctx, const TranscriptTool& tool, const std::string& key,
                      const transcript::MarkdownContext& markdown, ConversationSlots& slots) {
  if (!markdown.cache) {
    // Without the panel's render cache the plain body stands in for the card.
    tool_cards::draw_plain_result_body(ctx, tool.result);
    return;
  }
  // The call's key is part of the id, so two cards of the same tool keep their widget state apart.
  ui::IdScope scope(ui::with_word(ui::text_id("focus_tool_result"), key));
  tool_cards::CardSlots card_slots;
  tool_cards::draw_tool_result_entry(
      ctx, tool_cards::ToolCallView{key, focus_card_tool_name(tool), tool.result, *markdown.cache, markdown.path_index,
                                    card_slots, markdown.index_generation});
  // Moved across only when the card set it, so a card that asks for nothing leaves a request
  // already in `slots` alone.
  if (card_slots.file_link) slots.file_link = std::move(card_slots.file_link);
}

// Draws one action line and, when open, its body. The right-hand pieces are placed first because
// their measured width decides how much room is left for the verb and target.
void draw_action(ui::Context& ctx, const TranscriptTool& tool, const transcript::MarkdownContext& markdown,
                 view_model::FocusViewState& state, ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const std::string key = transcript::call_key(tool);
  const ui::WidgetId action_id = ui::with_word(ui::text_id("focus_action"), key);
  // A call with a blank result has nothing to open: it gets no caret, and a click on its line
  // changes nothing.
  const bool has_body = !text::is_blank(tool.result);
  const auto open_it = state.open_actions.find(key);
  // Read once, before the click is handled, so the header, the caret and the body agree within a
  // frame; a toggle shows on the next one.
  const bool expanded = open_it != state.open_actions.end();
  const FocusActionHeader h = focus_action_header(tool, expanded);
  const ui::Color32 colour = tool.status == ToolStatus::Failed ? kCardRed : v.weak_text_color();

  const float w = avail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The line must hold both the text and the 15-point glyph, so the larger of the two counts: a
  // 13-point font gives 17, an 18-point font 20.
  const float line_h = std::max(ImGui::GetFontSize(), 15.0f) + 2;
  const ui::Rect row{at.x, at.y, at.x + w, at.y + line_h};
  const ui::WidgetId head_id = ui::with_word(action_id, "head");
  // The highlight goes under the text, while the button that takes clicks comes after it, so hover
  // is found here with a plain rectangle test. ImGui clips that test to the visible area, so a
  // part of the row scrolled out of its box does not react.
  const bool was_hovered = hovered_last_frame(ctx, head_id, ImGui::IsMouseHoveringRect(ImVec2(row.x0, row.y0),
                                                                                       ImVec2(row.x1, row.y1)));
  const ui::Painter p = ui::Painter::window();
  if (was_hovered) p.rect_filled(row, ui::CornerRadii::same(4), to_straight_alpha(ui::scale_color(v.selection_bg, 0.16f)));

  // Right to left: the caret, the removed and the added count.
  constexpr float kGap = 6;
  ImFont* sf = widgets::small_font(false);
  const float ss = widgets::small_text_size();
  float right = row.x1;
  // `right` walks leftwards as pieces are placed. In a row ending at 400, a caret 10 wide starts
  // at 390 and the next piece ends at 384, after the gap of 6.
  auto put_right = [&](const std::string& s, ui::Color32 c) {
    const float tw = text_width(s, sf, ss);
    right -= tw;
    ImGui::SetCursorScreenPos(ImVec2(right, at.y + (line_h - ss) / 2 - 1));
    widgets::card_label(s, small(c));
    right -= kGap;
  };
  if (has_body)
    put_right(
        ui::icon_text(expanded ? ui::Icon::CaretDown : ui::Icon::CaretRight),
        v.weak_text_color());
  if (h.removed > 0) put_right("-" + std::to_string(h.removed), kCardRed);
  if (h.added > 0) put_right("+" + std::to_string(h.added), kCardGreen);

  // Left to right in what remains: glyph, verb, target.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (line_h - 15) / 2));
  // On a very narrow row the right-hand pieces may pass the left edge, so the clip is kept at
  // least 1 wide. The last argument intersects it with the clip already set, which keeps the text
  // inside the enclosing scroll box.
  ImGui::PushClipRect(ImVec2(at.x, at.y), ImVec2(std::max(right, at.x + 1), at.y + line_h), true);
  {
    ui::RightEdgeScope edge(std::max(right, at.x + 1));
    widgets::paint_activity_glyph(ctx, view_model::tool_action_glyph(h.kind), colour);
    // Calls of the kind Other have no verb, and their target then follows the glyph directly.
    if (!h.verb.empty()) {
      ImGui::SameLine(0, kGap);
      widgets::card_label(h.verb, body(colour));
    }
    ImGui::SameLine(0, kGap);
    const ui::Rect t = widgets::card_label(chat_text::replace_unsupported_glyphs(h.target), body(colour, TextFit::Truncate));
    // The underline takes its ends from the rectangle the label returned, not from a width
    // measured separately.
    if (h.target_is_path) {
      p.line(ImVec2(t.x0, t.y1 - 1), ImVec2(t.x1, t.y1 - 1), ui::Stroke{1, to_straight_alpha(colour)});
    }
  }
  ImGui::PopClipRect();
  // The pieces above moved the cursor freely. It is set to the row's bottom, and an item of no
  // height tells ImGui that the content reaches this far.
  ImGui::SetCursorScreenPos(ImVec2(at.x, row.y1));
  ImGui::Dummy(ImVec2(w, 0));
  const ClickRow click = click_region(row, head_id);
  if (click.clicked && has_body) {
    if (expanded) {
      state.open_actions.erase(key);
    } else {
      state.open_actions.insert(key);
    }
    ctx.request_repaint("focus action toggled");
  }

  const bool body_drawn = expanded && has_body;
  if (body_drawn) {
    space(4);
    // The body follows the same classification as the header, so a line that says "Edited" opens a
    // diff and one that says "Ran" opens shell output.
    switch (h.kind) {
      case ToolActionKind::Run: draw_shell_body(ctx, tool, action_id); break;
      case ToolActionKind::Edit: draw_file_body(ctx, tool, action_id, slots); break;
      case ToolActionKind::Read:
      case ToolActionKind::Other: draw_result_card(ctx, tool, key, markdown, slots); break;
    }
  }
  space(body_drawn ? 6 : 2);
}

}  // namespace

// Works out the words and counts of an action line without drawing anything. Each kind falls back
// in steps, so `target` is not left to a missing file name, command or intent.
FocusActionHeader focus_action_header(const TranscriptTool& tool, bool expanded) {
  FocusActionHeader h;
  h.kind = chat_text::classify_tool_action(tool.name);
  switch (h.kind) {
    case ToolActionKind::Read: {
      h.verb = "Read";
      // The file name in the summary comes first, then the summary's intent, then the word "file".
      // The target is underlined in all three cases.
      if (auto name = chat_text::display_file_name(tool.summary)) {
        h.target = std::move(*name);
      } else {
        std::string intent = chat_text::tool_call_intent(tool.summary);
        h.target = intent.empty() ? "file" : std::move(intent);
      }
      h.target_is_path = true;
      break;
    }
    case ToolActionKind::Run: {
      h.verb = chat_text::is_refused_tool_result(tool.result) ? "Refused" : "Ran";
      const tool_cards::ShellOutput out = tool_cards::parse_shell_output(tool.result);
      // The command reported by the shell output itself wins over the one in the summary.
      if (out.command && !text::is_blank(*out.command)) {
        h.target = std::string(text::trim(*out.command));
      } else {
        std::string_view intent_view;
        const std::string intent = chat_text::tool_call_intent(tool.summary);
        // The prompt sign is stripped however often it is repeated: "$ $ ls" becomes "ls", and "$
        // " alone becomes empty, so the target is "command". The view points into `intent`, which
        // must live until the target has been copied.
        intent_view = intent;
        while (intent_view.starts_with("$ ")) intent_view.remove_prefix(2);
        intent_view = text::trim(intent_view);
        h.target = intent_view.empty() ? "command" : std::string(intent_view);
      }
      break;
    }
    case ToolActionKind::Other: {
      const std::string label = chat_text::finished_status_label(tool.name);
      const std::string intent = chat_text::tool_call_intent(tool.summary);
      // The verb stays empty here because the label already says what was done. With the label
      // "Done" and the intent "logs" the target reads "Done · logs".
      h.target = intent.empty() ? label : label + " \u00B7 " + intent;
      break;
    }
    case ToolActionKind::Edit: {
      h.verb = "Edited";
      // The counts stay 0 and the path flag stays off as well, so an open edit shows its numbers
      // once, in the body's header, and the word "file" is not underlined.
      if (expanded) {
        // The open body names the file itself.
        h.target = "file";
        break;
      }
      h.target = chat_text::display_file_name(tool.summary).value_or("file");
      const chat_text::DiffLineCounts c = chat_text::count_diff_lines(tool.result);
      h.added = c.added;
      h.removed = c.removed;
      h.target_is_path = true;
      break;
    }
  }
  return h;
}

// The summary "  grep foo" gives "grep", and a blank summary gives the call's own name. The result
// is a view into `tool`, so it must not outlive it.
std::string_view focus_card_tool_name(const TranscriptTool& tool) {
  const std::string_view s = text::trim_start(tool.summary);
  std::size_t n = 0;
  while (n < s.size() && s[n] != ' ' && s[n] != '\t' && s[n] != '\n' && s[n] != '\r') ++n;
  return n == 0 ? std::string_view(tool.name) : s.substr(0, n);
}

void draw_file_change_header(ui::Context& ctx, std::string_view path, std::size_t added, std::size_t removed,
                             const std::optional<std::string>& open_path, std::optional<std::string>& open_request) {
  const ui::Visuals& v = ctx.visuals();
  const float w = avail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The icon button is its icon's size and 8 points more: 22 x 22.
  constexpr float kIconSize = 14;
  constexpr float kButtonSide = kIconSize + 8;
  // With a path, 28 points are kept free on the right: 22 for the button and 6 of gap. In a header
  // 300 wide the text then ends at 272.
  const float button_w = open_path ? kButtonSide + 6 : 0;
  // Grouped so that the item size read after EndGroup is that of the whole text line and not just
  // of its last label.
  ImGui::BeginGroup();
  {
    ui::RightEdgeScope edge(at.x + std::max(w - button_w, 1.0f));
    // The great height makes this in effect a horizontal limit, which keeps the text out of the
    // button's column.
    ImGui::PushClipRect(at, ImVec2(at.x + std::max(w - button_w, 1.0f), at.y + 1e4f), true);
    widgets::card_label(chat_text::replace_unsupported_glyphs(path),
                           small(widgets::strong_text_color(v), TextFit::Truncate));
    if (added > 0) {
      ImGui::SameLine(0, 6);
      widgets::card_label("+" + std::to_string(added), small(kCardGreen));
    }
    if (removed > 0) {
      ImGui::SameLine(0, 6);
      widgets::card_label("-" + std::to_string(removed), small(kCardRed));
    }
    ImGui::PopClipRect();
  }
  ImGui::EndGroup();
  // The row is as tall as the taller of text and button, and the button is centred in it. Without
  // a path the text alone decides.
  const float row_h = std::max(ImGui::GetItemRectSize().y, open_path ? kButtonSide : 0.0f);
  if (open_path) {
    ImGui::SetCursorScreenPos(ImVec2(at.x + w - kButtonSide, at.y + (row_h - kButtonSide) / 2));
    const ui::ButtonResponse b = ui::icon_button(ctx, "focus_open_in_editor", ui::code_point(ui::Icon::ArrowSquareOut),
                                                 kIconSize, "Open in editor");
    if (b.hovered) ui::set_cursor(ui::Cursor::PointingHand);
    // The click just records the path for the caller to act on; without a click `open_request`
    // keeps what it held.
    if (b.clicked) open_request = *open_path;
  }
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + row_h));
  ImGui::Dummy(ImVec2(w, 0));
}

void draw_focus_actions(ui::Context& ctx, std::span<const TranscriptEntry> entries, std::span<const std::size_t> items,
                        const transcript::MarkdownContext& markdown, view_model::FocusViewState& state,
                        ConversationSlots& slots) {
  // With no vertical item spacing, the gaps between actions are exactly those that `draw_action`
  // adds itself.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
  for (std::size_t i : items) {
    // An index past the end, or an entry that holds no tool call, is skipped without leaving a
    // gap.
    if (i >= entries.size() || !entries[i].tool) continue;
    ImGui::PushID(static_cast<int>(i));
    draw_action(ctx, *entries[i].tool, markdown, state, slots);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

// Draws the summary row and, when open, the action list. State is kept under `group.start`, so a
// group that grows at its end keeps its open flag and its running bump.
void draw_focus_group(ui::Context& ctx, std::span<const TranscriptEntry> entries, const view_model::FocusGroup& group,
                      bool reduced_effects, const transcript::MarkdownContext& markdown, view_model::FocusViewState& state,
                      ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const std::vector<std::size_t> items = view_model::focus_group_items(entries, group.start, group.end);
  // The larger of the stated count and the items found is shown: a count of 5 with 3 items gives
  // 5.
  const auto total = static_cast<std::uint32_t>(std::max<std::size_t>(group.count, items.size()));
  // The first sight of a group creates its bump here. The new total is noted before the look is
  // taken, so the look is worked out from a bump that already knows it.
  view_model::GroupBump& bump = state.bumps[group.start];
  view_model::note_group_total(bump, total, ctx.time());
  const view_model::BumpLook look = view_model::group_bump_look(bump, total, ctx.time(), reduced_effects);
  // Without this request the animation could stand still until some other event caused a frame.
  if (look.animating) ctx.request_repaint("focus group bump");
  const ui::Color32 count_colour = look.pulse > 0.2f ? kCardGreen : v.weak_text_color();
  const bool open = state.open_groups.contains(group.start);
  const ui::WidgetId group_id = ui::pair_id("focus_group", group.start);

  const float w = avail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 8));
  const float row_h = std::max(v.interact_height, 18.0f);
  const ui::Rect head{at.x, at.y, at.x + w, at.y + row_h};
  const ui::WidgetId head_id = ui::with_word(group_id, "head");
  const bool was_hovered =
      hovered_last_frame(ctx, head_id, ImGui::IsMouseHoveringRect(ImVec2(head.x0, head.y0), ImVec2(head.x1, head.y1)));
  const ui::Painter p = ui::Painter::window();
  if (was_hovered) p.rect_filled(head, ui::CornerRadii::same(4), to_straight_alpha(ui::scale_color(v.selection_bg, 0.18f)));

  // Here the left side is drawn first, so the right side gets a fixed reserve instead of a
  // measured one, wider when there is a badge. In a row 300 wide without a badge the title ends at
  // 300 - 86 - 4 = 210.
  const float right_col = look.badge > 0 ? 118 : 86;
  const float left_end = std::max(head.x1 - right_col - 4, head.x0 + 1);
  // Left: the status glyph and the title.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (row_h - 15) / 2));
  ImGui::PushClipRect(ImVec2(at.x, at.y), ImVec2(left_end, head.y1), true);
  {
    ui::RightEdgeScope edge(left_end);
    // A failed group trades its activity glyph for a red warning sign.
    if (group.failed) {
      widgets::card_label(ui::icon_text(ui::Icon::Warning), body(kCardRed));
    } else {
      widgets::paint_activity_glyph(ctx, view_model::focus_group_glyph(entries, items), v.weak_text_color());
    }
    ImGui::SameLine(0, 6);
    widgets::card_label(chat_text::replace_unsupported_glyphs(group.title), body(v.weak_text_color(), TextFit::Truncate));
  }
  ImGui::PopClipRect();
  // Right, from the right edge: caret, count, badge.
  ImFont* bf = ui::proportional_font(ui::kProportionalSizes[0]);
  const float bs = ui::kProportionalSizes[0];
  float right = head.x1;
  auto put_right = [&](const std::string& s, ui::Color32 c, bool strong) {
    right -= text_width(s, bf, bs);
    ImGui::SetCursorScreenPos(ImVec2(right, at.y + (row_h - bs) / 2 - 1));
    CardText style = body(c);
    style.strong = strong;
    widgets::card_label(s, style);
    right -= 6;
  };
  put_right(ui::icon_text(open ? ui::Icon::CaretDown : ui::Icon::CaretRight),
            v.weak_text_color(), false);
  // The number comes from the look and not from `total`, so it can follow the animation.
  put_right(look.shown == 1 ? std::string("1 action") : std::to_string(look.shown) + " actions", count_colour, false);
  if (look.badge > 0) put_right("+" + std::to_string(look.badge), kCardGreen, true);
  // Painted after the labels, so unlike the hover fill it tints them too. It fades with the pulse:
  // at 0.5 the green is scaled by 0.08.
  if (look.pulse > 0) {
    p.rect_filled(head, ui::CornerRadii::same(4), to_straight_alpha(ui::scale_color(kCardGreen, 0.16f * look.pulse)));
  }
  ImGui::SetCursorScreenPos(ImVec2(at.x, head.y1));
  ImGui::Dummy(ImVec2(w, 0));
  const ClickRow click = click_region(head, head_id);
  if (click.clicked) {
    if (open) {
      state.open_groups.erase(group.start);
    } else {
      state.open_groups.insert(group.start);
    }
    ctx.request_repaint("focus group toggled");
  }
  // Popped before the early return below, so the style stack is balanced for closed groups as
  // well.
  ImGui::PopStyleVar();

  // `open` still holds the value from before the click, so the list appears or goes on the frame
  // requested above.
  if (!open) return;
  space(4);
  inset_frame(v, w - 4).show([&] {
    bounded_scroll(ctx, ui::with_word(group_id, "children"), kFocusScrollMax,
                   [&] { draw_focus_actions(ctx, entries, items, markdown, state, slots); });
  });
}

}  // namespace vessarin::agent_panel::focus
