/*
 * Draws the end of a run as a card whose header is always visible and whose details fold out on a
 * click. The summary text is split into pieces that choose the outcome's look, fill the chip and
 * supply detail rows; the optional record and context breakdown add their own sections. The open
 * state lives in the toolkit's memory under a key built from the card's content. The card is laid
 * out first and the click is read afterwards over its finished rectangle, so a toggle changes what
 * the next frame draws. The small functions before the drawing code format its values.
 */
#include "chat_view/transcript/run_outcome_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "chat_text/formats.hpp"
#include "chat_view/chrome_fx.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

using vessarin::chat_text::RunOutcome;

// Folds "no breakdown" and "a breakdown without sections" into null, so the callers test one
// pointer.
const agent::ContextBreakdown* usable_breakdown(const agent::ContextBreakdown* b) {
  return b != nullptr && !b->sections.empty() ? b : nullptr;
}

widgets::CardText outcome_small(ui::Color32 colour, widgets::TextFit fit,
                                   ui::FontFamily family = ui::FontFamily::proportional()) {
  return {widgets::small_text_size(), std::move(family), colour, fit};
}

ui::Color32 outcome_accent(const ui::Visuals& v) { return v.dark ? v.selection_stroke.color : v.selection_bg; }

}  // namespace

ui::Color32 run_outcome_colour(RunOutcome outcome) {
  const auto& look = vessarin::chat_text::run_outcome_look(outcome);
  return ui::Color32::rgb(look.r, look.g, look.b);
}

// 999 gives "999 cache", 1000 gives "1.0k cache" and 12345 gives "12.3k cache". There is no larger
// unit, so 2500000 reads "2500.0k cache".
std::string cache_read_text(std::uint32_t cache_read) {
  if (cache_read < 1000) return std::to_string(cache_read) + " cache";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1fk cache", static_cast<double>(cache_read) / 1000.0);
  return buf;
}

// 3 gives "compact×3". Zero would give "compact×0", which `run_record_rows` avoids by leaving the
// row out.
std::string compact_events_text(std::uint32_t compact_events) {
  if (compact_events == 1) return "compacted";
  return "compact\u00D7" + std::to_string(compact_events);
}

// Approvals, Verify, Restore and First-edit review are present for every record; Evidence, Cache
// and Compact appear only when they have something to show, so a list has four to seven rows.
std::vector<RunDetailRow> run_record_rows(const agent::RunRecord& r) {
  std::vector<RunDetailRow> rows;
  rows.push_back({"Approvals", std::to_string(r.approvals.approved) + " allowed · " +
                                   std::to_string(r.approvals.denied) + " denied · " +
                                   std::to_string(r.approvals.rejected_edits) + " edits rejected"});
  std::string verify;
  // A verification that ran wins over the command count, which is read only when none did.
  if (r.verify.ran) {
    verify = r.verify.mission_title ? "ran · " + *r.verify.mission_title : "ran";
  } else if (r.verify.command_count > 0) {
    verify = std::to_string(r.verify.command_count) + " command gate(s) pending";
  } else {
    verify = "none";
  }
  rows.push_back({"Verify", verify});
  // Further evidence entries are not listed; the row shows the first.
  if (!r.verify.evidence.empty()) rows.push_back({"Evidence", r.verify.evidence.front()});
  rows.push_back({"Restore", r.restore_label.value_or("no file checkpoint")});
  rows.push_back({"First-edit review", r.review_first_edit ? "on" : "off"});
  if (r.cache_read > 0) rows.push_back({"Cache", cache_read_text(r.cache_read)});
  if (r.compact_events > 0) rows.push_back({"Compact", compact_events_text(r.compact_events)});
  return rows;
}

// 300 of 1200 gives 0.25. A total of 0 counts as 1 to avoid dividing by zero, and the cap keeps a
// section larger than the total from drawing past its bar.
float context_share(std::uint32_t tokens, std::uint32_t total) {
  const double share = static_cast<double>(tokens) / static_cast<double>(std::max<std::uint32_t>(total, 1));
  return static_cast<float>(std::min(share, 1.0));
}

std::string context_estimate_title(std::uint32_t total_tokens) {
  return "Context estimate · ~" + vessarin::chat_text::format_token_count(total_tokens) +
         " tokens before provider overhead";
}

// Answers without drawing what `draw_run_outcome_row` works out for itself as `has_details`; the
// two conditions must change together.
bool run_outcome_has_details(std::string_view text, const agent::ContextBreakdown* breakdown,
                             const agent::RunRecord* record) {
  return usable_breakdown(breakdown) != nullptr || record != nullptr ||
         vessarin::chat_text::summary_pieces(text).size() >= 3;
}

// The label keeps its full width and the value is truncated, so a narrow card shortens the value
// and not its name.
void draw_run_detail_row(ui::Context& ctx, std::string_view label, std::string_view value) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::BeginGroup();
  widgets::card_label(std::string(label) + ":", outcome_small(v.weak_text_color(), widgets::TextFit::Extend));
  ImGui::SameLine(0, 6);
  widgets::card_label(value, outcome_small(widgets::strong_text_color(v), widgets::TextFit::Truncate));
  ImGui::EndGroup();
}

RunOutcomeResponse draw_run_outcome_row(ui::Context& ctx, std::string_view text,
                                        const agent::ContextBreakdown* breakdown_in, const agent::RunRecord* record) {
  const ui::Visuals& v = ctx.visuals();
  const agent::ContextBreakdown* breakdown = usable_breakdown(breakdown_in);
  const std::vector<std::string> pieces = chat_text::summary_pieces(text);
  const RunOutcome outcome = chat_text::run_outcome_of_word(chat_text::outcome_word(pieces));
  const chat_text::RunOutcomeLook& look = chat_text::run_outcome_look(outcome);
  const ui::Color32 colour = run_outcome_colour(outcome);
  // Empty without a record; it serves both as a header line and as part of the key below.
  const std::string badge = record != nullptr ? agent::format_usage_badge(*record) : std::string();
  RunOutcomeResponse out;
  out.has_details = breakdown != nullptr || record != nullptr || pieces.size() >= 3;

  // A new text, total or badge names a new row, which starts closed.
  std::string key(text);
  // The separator keeps neighbouring fields apart: total 12 with badge "3" and total 1 with badge
  // "23" would otherwise join to the same key. A missing breakdown leaves its field empty, which
  // differs from a total of 0.
  key += '\x1f';
  if (breakdown != nullptr) key += std::to_string(breakdown->total_tokens);
  key += '\x1f';
  key += badge;
  const ui::WidgetId open_id = ui::with_word(ImGui::GetID("run_outcome"), key);
  // Held by reference, so the flip at the end of the function writes the stored state directly.
  bool& expanded = ctx.memory().get_or_insert(open_id, false);
  // Puts the ids used inside under this card's own id, so that several cards in one window do not
  // share a toggle.
  ui::IdScope scope(open_id);

  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ui::Color32 weak = v.weak_text_color();
  const ui::Color32 strong = widgets::strong_text_color(v);
  ui::Frame frame;
  frame.margins(ui::Margin{8, 8, 4, 4})
      .filled(v.faint_bg)
      .stroked(ui::Stroke{1, v.noninteractive.bg_stroke.color})
      .rounded(5)
      .fixed_width(width);
  const ui::FrameResponse r = frame.show([&] {
    // Header: caret, icon, the column of texts, and the duration chip at the right.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float right = top.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    float chip_w = 0;
    const bool chip = pieces.size() >= 2;
    // Measured before the texts are placed, because their column has to leave room for the chip;
    // 12 is added to the text's width.
    if (chip) chip_w = ui::measure_text(pieces[1], {widgets::small_text_size(), ui::FontFamily::proportional(), weak}).x + 12;
    ImGui::BeginGroup();
    const ui::Painter painter = ui::Painter::window();
    ImFont* icons = ui::font_for(ui::FontFamily::named(ui::kIconFamily), 16);
    // The height of one small line; it centres the icons on the title's first line and later sizes
    // the context bars.
    const float line_h = ui::measure_text("A", {widgets::small_text_size(), ui::FontFamily::proportional(), weak}).y;
    float x = top.x;
    // Without details no space is kept for a caret, and the outcome icon moves to the left edge.
    if (out.has_details) {
      painter.paint_icon_glyph(ImVec2(x, top.y + line_h / 2), ui::Align2::left_center(),
                               expanded ? ui::code_point(ui::Icon::CaretDown) : ui::code_point(ui::Icon::CaretRight),
                               icons, widgets::small_text_size(), weak);
      x += widgets::small_text_size() + 6;
    }
    painter.paint_icon_glyph(ImVec2(x, top.y + line_h / 2), ui::Align2::left_center(), look.icon, icons,
                             widgets::small_text_size(), colour);
    x += widgets::small_text_size() + 6;
    ImGui::SetCursorScreenPos(ImVec2(x, top.y));
    {
      // With the right edge at 400 and a chip 50 wide, the texts end at 344. The lower bound
      // leaves them at least one pixel in a very narrow card.
      ui::RightEdgeScope edge(std::max(x + 1, right - (chip ? chip_w + 6 : 0)));
      ImGui::BeginGroup();
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 1));
      widgets::card_label(look.title, outcome_small(strong, widgets::TextFit::Wrap));
      widgets::card_label(look.explanation, outcome_small(weak, widgets::TextFit::Wrap));
      if (record != nullptr)
        widgets::card_label(badge, outcome_small(weak, widgets::TextFit::Wrap, ui::FontFamily::monospace()));
      ImGui::PopStyleVar();
      ImGui::EndGroup();
    }
    if (chip) {
      // The chip is placed back at the top right after the column is done; restoring the cursor
      // lets the details continue below the texts.
      const ImVec2 below = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(right - chip_w, top.y));
      widgets::accent_chip(ctx, pieces[1], weak);
      ImGui::SetCursorScreenPos(below);
    }
    ImGui::EndGroup();

    // Leaves only the lambda: the frame is still finished and the button below still handled.
    if (!expanded || !out.has_details) return;
    ImGui::Dummy(ImVec2(0, 4));
    widgets::card_label("Run details", outcome_small(strong, widgets::TextFit::Extend));
    for (const RunDetailRow& row : chat_text::summary_detail_rows(pieces)) draw_run_detail_row(ctx, row.label, row.value);
    if (record != nullptr) {
      ImGui::Dummy(ImVec2(0, 4));
      widgets::card_label("Run record", outcome_small(strong, widgets::TextFit::Extend));
      for (const RunDetailRow& row : run_record_rows(*record)) draw_run_detail_row(ctx, row.label, row.value);
    }
    if (breakdown != nullptr) {
      ImGui::Dummy(ImVec2(0, 5));
      widgets::card_separator(v, NAN);
      widgets::card_label(context_estimate_title(breakdown->total_tokens),
                             outcome_small(weak, widgets::TextFit::Wrap));
      widgets::hover_tooltip(ctx, "context_estimate",
                                "Approximate section sizes use the same cheap ~4 chars/token estimate as the "
                                "compactor. Provider-reported usage below remains authoritative for billing.");
      const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
      // 400 available gives a bar of 104; 150 would give 39 and is raised to 48, while 600 would
      // give 156 and is held to 140.
      const float bar_w = std::clamp(avail * 0.26f, 48.0f, 140.0f);
      const ui::Color32 accent = widgets::to_straight_alpha(ui::scale_color(outcome_accent(v), 0.75f));
      int n = 0;
      for (const agent::ContextSection& s : breakdown->sections) {
        // Empty sections get no row and use up no number.
        if (s.tokens == 0) continue;
        // The rows share the tooltip word "context_section", so each needs an id scope of its own.
        ImGui::PushID(n++);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float label_h = line_h;
        ImGui::Dummy(ImVec2(bar_w, label_h));
        // Centres the bar, 5 high, on the label's line: a line of 13 puts it 4 down.
        const float y = at.y + (label_h - 5) / 2;
        painter.rect_filled(ui::Rect{at.x, y, at.x + bar_w, y + 5}, ui::CornerRadii::same(2),
                            v.noninteractive.bg_fill);
        const float share = context_share(s.tokens, breakdown->total_tokens);
        if (share > 0)
          painter.rect_filled(ui::Rect{at.x, y, at.x + bar_w * share, y + 5}, ui::CornerRadii::same(2), accent);
        ImGui::SameLine(0, 6);
        widgets::card_label(s.label + " ~" + chat_text::format_token_count(s.tokens),
                               outcome_small(v.text_color(), widgets::TextFit::Extend));
        widgets::hover_tooltip(ctx, "context_section", s.detail);
        ImGui::PopID();
      }
    }
  });
  out.rect = r.rect;

  if (out.has_details) {
    // The whole card is one button over its texts (which take no clicks).
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // The rectangle is known only once the frame has been laid out, so the cursor goes back to its
    // corner for the button and then returns to where the layout ended. ImGui asserts on a
    // zero-sized invisible button, hence the minimum of 1.
    ImGui::SetCursorScreenPos(ImVec2(r.rect.x0, r.rect.y0));
    const bool clicked = ImGui::InvisibleButton("run_outcome_toggle",
                                                ImVec2(std::max(r.rect.width(), 1.0f), std::max(r.rect.height(), 1.0f)));
    // Refers to the last submitted item, so it must be read before anything else is drawn.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::SetCursorScreenPos(after);
    if (hovered) {
      ui::set_cursor(ui::Cursor::PointingHand);
      // Suppressed effects drop just the hover border; the hand cursor and the tooltip remain.
      if (!chrome_fx_suppressed(ctx)) {
        ui::Painter::window().rect_stroke(r.rect, ui::CornerRadii::same(5), ui::Stroke{1, v.hovered.bg_stroke.color});
      }
    }
    widgets::tooltip_while(ctx, "run_outcome", hovered, expanded ? "Hide run details" : "Show run details");
    if (clicked) {
      // The card has already been drawn in its old state, so a repaint is requested to show the
      // new one.
      expanded = !expanded;
      ctx.request_repaint("run details toggled");
    }
  }
  // Includes a click from this frame, ahead of what is on screen, and a card without details never
  // reports itself open.
  out.expanded = expanded && out.has_details;
  return out;
}

}  // namespace vessarin::agent_panel::transcript
