/*
 * Draws the title chips and the body of the queue window. review_chip and command_chip turn items
 * and figures into a TitleChip, which draw_title_chip paints and makes clickable at the width
 * title_chip_width reports. A size function and place_window give a window's rectangle, and
 * draw_review_queue_body fills the queue's from the title bar down, reporting clicks and drags
 * through its io struct. Text is painted straight onto the draw list, which does not move ImGui's
 * cursor, so its space is reserved by hand.
 */
#include "review_queue/review_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::review_queue {

namespace {

using text::append_utf8;

constexpr float kChipGap = 6;
constexpr float kChipPadX = 6;
constexpr float kChipPadY = 2;
constexpr float kChipGlyphSize = 15;
constexpr float kChipLabelSize = 14;
constexpr float kBadgePadX = 5;
constexpr float kChipHeight = 24;

// Draws `text` at `pos` and returns its size.
ImVec2 reviewq_text_at(ImVec2 pos, std::string_view text, const ui::TextFormat& fmt) {
  const ui::Galley g = ui::layout_text(text, fmt);
  ui::paint_galley(ImGui::GetWindowDrawList(), pos, g);
  return g.size;
}

// Wrapping text at the cursor.
void reviewq_wrapped(std::string_view text, const ui::TextFormat& fmt, float width) {
  ui::LayoutOptions opts;
  opts.wrap_width = std::max(width, 1.0f);
  const ui::Galley g = ui::layout_text(text, fmt, opts);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ui::paint_galley(ImGui::GetWindowDrawList(), p, g);
  ImGui::Dummy(ImVec2(width, g.size.y));
}

ui::TextFormat reviewq_small(ui::Color32 color) {
  return ui::TextFormat{widgets::small_text_size(), ui::FontFamily::proportional(), color};
}

// The width kept free for a badge. title_chip_width and draw_title_chip both take it from here, so
// the label ends before the badge begins; the green does not affect the measure.
float reviewq_badge_width(const std::string& badge) {
  return ui::measure_text(badge, reviewq_small(widgets::kGreen)).x + 2 * kBadgePadX + 2;
}

}  // namespace

// Green stands for an empty list, amber for at least one urgent item, cyan for the rest. Three
// items with one ask among them give "3 Review" in amber with the badge "3".
TitleChip review_chip(const std::vector<ReviewItem>& items) {
  TitleChip chip;
  chip.glyph = ui::code_point(ui::Icon::Tray);
  chip.min_width = 150;
  const std::size_t n = items.size();
  if (n == 0) {
    chip.label = "Review";
    chip.color = widgets::kGreen;
    chip.hover = "Review Queue \u2014 nothing needs your attention";
    return chip;
  }
  const bool urgent =
      std::any_of(items.begin(), items.end(), [](const ReviewItem& i) { return review_kind_urgent(i.kind); });
  chip.label = fill_holes("{} Review", n);
  chip.color = urgent ? widgets::kAmber : widgets::kCyan;
  chip.hover = fill_holes(
      "Open Review Queue ({} item{})\nAsks, campaign stuck/review, merges, AI findings, paused automations", n,
      n == 1 ? "" : "s");
  chip.badge = std::to_string(n);
  return chip;
}

std::uint64_t actionable_waiting(const CommandFigures& f) {
  std::uint64_t sum = 0;
  for (std::uint64_t v : {f.pending_merges, f.queued_prompts, f.pending_kickoff, f.pending_dispatch}) {
    // Stops at the largest value instead of wrapping round to a small one, which could make a full
    // queue look idle. Figures of 2, 1, 0 and 3 give 6.
    sum = sum > UINT64_MAX - v ? UINT64_MAX : sum + v;
  }
  return sum;
}

// The label names only the first state that holds, in the order input, waiting, running, idle.
// With 2 asks and 5 runs it reads "2 Needs input" with the badge "2 ask". Deferrals appear in the
// hover text and never change the label or colour.
TitleChip command_chip(const CommandFigures& f) {
  TitleChip chip;
  chip.glyph = ui::code_point(ui::Icon::Broadcast);
  chip.min_width = 190;
  const std::uint64_t waiting = actionable_waiting(f);
  if (f.pending_ask > 0) {
    chip.label = fill_holes("{} Needs input", f.pending_ask);
    chip.color = widgets::kAmber;
    chip.badge = fill_holes("{} ask", f.pending_ask);
  } else if (waiting > 0) {
    chip.label = fill_holes("{} Waiting", waiting);
    chip.color = widgets::kAmber;
  } else if (f.running > 0) {
    chip.label = fill_holes("{} Working", f.running);
    chip.color = widgets::kCyan;
  } else {
    chip.label = "Idle";
    chip.color = widgets::kGreen;
  }
  const std::string deferrals =
      f.recent_deferrals > 0
          ? fill_holes("\nRecent deferrals: {} (traffic log only; no current work waiting)", f.recent_deferrals)
          : std::string();
  chip.hover = fill_holes(
      "Open Agent Command Center\nMode: {}\nMain-tree writers: {}/{}\nWorktree runs: {}/{}\nNeeds input: {}\n"
      "Actionable waiting: {}{}",
      f.worktree_isolation ? "worktree swarm" : "main-tree serial", f.writers, f.writer_limit, f.worktrees,
      f.worktree_limit, f.pending_ask, waiting, deferrals);
  return chip;
}

// Must add up the same parts in the same sizes as draw_title_chip lays out, or the label gets cut.
// min_width keeps a chip with a short label from shrinking, and a longer label widens it.
float title_chip_width(const TitleChip& chip) {
  float w = kChipPadX * 2 + ui::measure_text(widgets::glyph_text(chip.glyph), ui::TextFormat{kChipGlyphSize}).x +
            kChipGap + ui::measure_text(chip.label, ui::TextFormat{kChipLabelSize}).x;
  if (chip.badge) w += kChipGap + reviewq_badge_width(*chip.badge);
  return std::max(w, chip.min_width);
}

bool draw_title_chip(ui::Context& ctx, std::string_view id, const TitleChip& chip) {
  const ui::Visuals& v = ctx.visuals();
  const float width = title_chip_width(chip);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ui::Rect r{p.x, p.y, p.x + width, p.y + kChipHeight};
  const ui::Painter painter = ui::Painter::window();
  painter.rect_filled(r, ui::CornerRadii::same(6),
                      widgets::to_straight_alpha(ui::scale_color(chip.color, v.dark ? 0.10f : 0.06f)));
  painter.rect_stroke(r, ui::CornerRadii::same(6),
                      ui::Stroke{1, widgets::to_straight_alpha(ui::scale_color(chip.color, 0.45f))});
  float x = r.x0 + kChipPadX;
  const ui::TextFormat glyph_fmt{kChipGlyphSize, ui::FontFamily::proportional(), chip.color};
  const std::string glyph = widgets::glyph_text(chip.glyph);
  const ImVec2 gs = ui::measure_text(glyph, glyph_fmt);
  reviewq_text_at(ImVec2(x, std::floor(r.y0 + (kChipHeight - gs.y) * 0.5f)), glyph, glyph_fmt);
  x += gs.x + kChipGap;
  const float badge_w = chip.badge ? reviewq_badge_width(*chip.badge) : 0;
  // What remains between the glyph and the badge. In a chip 150 wide with a glyph of 15, x is 27
  // from the left edge and the label gets 150 - 6 - 27 = 117; a badge of 20 takes 26 more and
  // leaves 91.
  const float label_room = std::max(r.x1 - kChipPadX - (chip.badge ? badge_w + kChipGap : 0) - x, 8.0f);
  const ui::TextFormat label_fmt{kChipLabelSize, ui::FontFamily::proportional(), chip.color};
  const std::string label = ui::cut_to_width(chip.label, label_fmt, label_room);
  const ImVec2 ls = ui::measure_text(label, label_fmt);
  reviewq_text_at(ImVec2(x, std::floor(r.y0 + (kChipHeight - ls.y) * 0.5f)), label, label_fmt);
  if (chip.badge) {
    ImGui::SetCursorScreenPos(ImVec2(r.x1 - kChipPadX - badge_w, r.y0 + kChipPadY + 2));
    widgets::accent_chip(ctx, *chip.badge, chip.badge_color.value_or(chip.color));
  }
  // The badge moved the cursor, so it goes back to the chip's corner. The button then covers the
  // chip exactly and advances the layout by its size.
  ImGui::SetCursorScreenPos(p);
  // The button is named "chip" in each call, so the id passed in has to differ between chips in
  // one window, or they would share an ImGui id.
  ImGui::PushID(std::string(id).c_str());
  const bool clicked = ImGui::InvisibleButton("chip", ImVec2(width, kChipHeight));
  ImGui::PopID();
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    painter.rect_filled(r, ui::CornerRadii::same(6), widgets::to_straight_alpha(ui::scale_color(v.hovered.bg_fill, 0.12f)));
    ui::tooltip(chip.hover);
  }
  return clicked;
}

// Keeps a margin within fixed limits: a screen of 500 by 400 gives 468 by 360. On a very small
// screen the lower limit wins and the window is larger than the screen, which place_window allows
// for.
std::pair<float, float> review_window_size(float screen_w, float screen_h) {
  return {std::clamp(screen_w - 32, 420.0f, 560.0f), std::clamp(screen_h - 48, 360.0f, 560.0f)};
}

std::pair<float, float> command_center_size(float screen_w, float screen_h) {
  return {std::clamp(screen_w - 32, 520.0f, 760.0f), std::clamp(screen_h - 48, 460.0f, 640.0f)};
}

// A stored position is clamped again in each call, so a window comes back into view after the
// screen shrinks. Without one it is centred.
std::pair<float, float> place_window(const std::optional<std::pair<float, float>>& stored, const ui::Rect& screen,
                                     float w, float h) {
  float x = stored ? stored->first : screen.x0 + (screen.width() - w) * 0.5f;
  float y = stored ? stored->second : screen.y0 + (screen.height() - h) * 0.5f;
  // The upper bound must not fall below the lower one, which std::clamp requires. For a window 420
  // wide on a screen from 0 to 400 the bound -20 becomes 0, and the window sits at the left edge.
  x = std::clamp(x, screen.x0, std::max(screen.x0, screen.x1 - w));
  y = std::clamp(y, screen.y0, std::max(screen.y0, screen.y1 - h));
  return {x, y};
}

ui::TitleBarResponse draw_draggable_modal_titlebar(ui::Context& ctx, std::string_view title, bool& open) {
  return ui::modal_title_bar(ctx, title, open);
}

// Sets both flags in one step, so the command center takes the queue's place instead of opening
// over it. A frame without a click leaves both as they were.
bool draw_command_center_button(bool& command_center_open, bool& review_queue_open) {
  const std::string label = ui::icon_text(ui::Icon::Broadcast) + " Command Center";
  const bool clicked = ImGui::SmallButton(label.c_str());
  if (clicked) {
    command_center_open = true;
    review_queue_open = false;
  }
  ui::hover_text("Open Agent Command Center");
  return clicked;
}

ReviewBodyDrawn draw_review_queue_body(ui::Context& ctx, ReviewBodyIo io) {
  const ui::Visuals& v = ctx.visuals();
  ReviewBodyDrawn drawn;
  io.drag_out = {0, 0};
  const ui::TitleBarResponse bar = draw_draggable_modal_titlebar(ctx, "Review Queue", io.close_flag);
  if (bar.dragging) io.drag_out = {bar.drag_delta.x, bar.drag_delta.y};
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ui::Color32 text = v.text_color();
  const ui::Color32 weak = v.weak_text_color();

  // Header: the count, and the way to the command center at the right.
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    reviewq_text_at(p, fill_holes("{} pending", io.items.size()), reviewq_small(weak));
    if (io.command_center_offered) {
      const std::string label = ui::icon_text(ui::Icon::Broadcast) + " Command Center";
      // Measured before the button exists so that it can end at the right edge; a button is as
      // wide as its text plus the frame padding on both sides.
      const float bw = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
      ImGui::SetCursorScreenPos(ImVec2(p.x + width - bw, p.y));
      draw_command_center_button(io.command_center_open, io.review_queue_open);
      ImGui::SetCursorScreenPos(ImVec2(p.x, ImGui::GetCursorScreenPos().y));
    } else {
      ImGui::Dummy(ImVec2(width, widgets::small_text_size() * 1.3f));
    }
  }
  if (io.review_notice) {
    reviewq_wrapped(*io.review_notice, reviewq_small(widgets::kAmber), width);
    io.review_notice.reset();
    drawn.notice_shown = true;
  }
  reviewq_wrapped(
      "Items that need human attention. Click a row to jump to the related chat, mission, or Source Control.",
      reviewq_small(weak), width);
  ImGui::Separator();

  const std::size_t n = io.items.size();
  const bool show_more = n > kReviewRowCap && !io.review_show_all;
  // At most max(height - 110, 200), and never so tall that the show-more
  // button below it falls out of the window.
  const float button_room = show_more ? ImGui::GetFrameHeightWithSpacing() : 0.0f;
  // In a window 500 high the first limit is 390. With 350 left and a button row of 27, the rows
  // get 323 and the button still fits. The floor of 60 keeps a strip of rows when less is left.
  const float area_h = std::max(std::min(std::max(io.window_height - 110, 200.0f),
                                         ImGui::GetContentRegionAvail().y - button_room),
                                60.0f);
  drawn.listed = io.review_show_all ? n : std::min(n, kReviewRowCap);
  // Rows lie at a fixed pitch, which lets the code below find the visible ones by division. Rows
  // of varying height would break that and the scroll range.
  const float pitch = kReviewRowHeight + ImGui::GetStyle().ItemSpacing.y;
  const float content_h = n == 0 ? 120.0f : drawn.listed * pitch;
  // A short list gets a child only as tall as its rows. The minimum of 1 matters because ImGui
  // reads a height of 0 as all the room that is left.
  ImGui::BeginChild("review_rows", ImVec2(width, std::min(area_h, std::max(content_h, 1.0f))), false);
  if (n == 0) {
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(w, 24));
    auto centred = [&](std::string_view s, const ui::TextFormat& fmt) {
      const ImVec2 size = ui::measure_text(s, fmt);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      reviewq_text_at(ImVec2(p.x + std::max((w - size.x) * 0.5f, 0.0f), p.y), s, fmt);
      ImGui::Dummy(ImVec2(w, size.y));
    };
    centred(ui::icon_text(ui::Icon::CheckCircle), ui::TextFormat{28, ui::FontFamily::proportional(), widgets::kGreen});
    ImGui::Dummy(ImVec2(w, 8));
    centred("Inbox clear", ui::TextFormat{15, ui::FontFamily::proportional(), widgets::kGreen});
    reviewq_wrapped("No asks, stuck campaigns, merges, or review findings right now.", reviewq_small(weak), w);
  } else {
    // Virtual rows: the content is as tall as every listed row, but only
    // the rows in view are laid out.
    const float scroll = ImGui::GetScrollY();
    const float view_h = ImGui::GetWindowHeight();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float row_w = ImGui::GetContentRegionAvail().x;
    // With a pitch of 90, a scroll of 200 and a view of 300, first is 2 and end is 5 + 1, so rows
    // 2 to 5 are drawn. The added one covers a row cut by the lower edge, and both bounds stop at
    // the listed count.
    const std::size_t first = std::min(drawn.listed, static_cast<std::size_t>(std::max(scroll / pitch, 0.0f)));
    const std::size_t end = std::min(drawn.listed, static_cast<std::size_t>((scroll + view_h) / pitch) + 1);
    const ui::Painter painter = ui::Painter::window();
    for (std::size_t i = first; i < end; ++i) {
      const ReviewItem& item = io.items[i];
      const ui::Color32 color = review_kind_color(item.kind);
      const ui::Rect r{top.x, top.y + i * pitch, top.x + row_w, top.y + i * pitch + kReviewRowHeight};
      painter.rect_stroke(r, v.inactive.rounding,
                          ui::Stroke{1, widgets::to_straight_alpha(ui::scale_color(color, 0.55f))});
      const float inner_w = r.width() - 12;
      const float x = r.x0 + 6;
      // The four lines start 6, 24, 44 and 61 pixels below the row's top. The last stays blank for
      // an item without a mission or campaign, so the height does not change.
      float y = r.y0 + 6;
      const ui::TextFormat small_c = reviewq_small(color);
      painter.circle_filled(ImVec2(x + 5, y + 7), 3.5f, color);
      reviewq_text_at(ImVec2(x + 14, y), review_kind_label(item.kind), small_c);
      const std::string open = ui::icon_text(ui::Icon::ArrowRight) + " Open";
      const float open_w = ui::measure_text(open, small_c).x;
      reviewq_text_at(ImVec2(r.x1 - 6 - open_w, y), open, small_c);
      y += 18;
      const ui::TextFormat strong{15, ui::FontFamily::proportional(), widgets::strong_text_color(v)};
      reviewq_text_at(ImVec2(x, y), ui::cut_to_width(item.title, strong, inner_w), strong);
      y += 20;
      reviewq_text_at(ImVec2(x, y), ui::cut_to_width(item.source, reviewq_small(weak), inner_w), reviewq_small(weak));
      y += 17;
      if (item.related_mission || item.related_campaign) {
        std::vector<std::string> parts;
        if (item.related_mission) parts.push_back("mission " + short_id_label(*item.related_mission));
        if (item.related_campaign) parts.push_back("campaign " + short_id_label(*item.related_campaign));
        reviewq_text_at(ImVec2(x, y), ui::cut_to_width(text::join(parts, " \u00b7 "), reviewq_small(weak), inner_w),
                        reviewq_small(weak));
      }
      ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::InvisibleButton("review_row", ImVec2(row_w, kReviewRowHeight))) io.selected_out = item.target;
      if (ImGui::IsItemHovered()) {
        ui::set_cursor(ui::Cursor::PointingHand);
        ui::tooltip("Jump to related chat / mission / Source Control");
        painter.rect_filled(r, ui::CornerRadii::same(4),
                            widgets::to_straight_alpha(ui::scale_color(v.hovered.bg_fill, 0.18f)));
      }
      ImGui::PopID();
      ++drawn.drawn_rows;
    }
    // The drawn rows reach only about as far as the view. One item over the full listed height
    // gives ImGui the true content size, without which the list could not be scrolled to its end.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(row_w, drawn.listed * pitch));
  }
  ImGui::EndChild();
  if (show_more) {
    drawn.show_more = true;
    // Takes effect in the next call, since this one's rows are already drawn. It stands outside
    // the child so that it does not scroll away with them.
    if (ImGui::Button(fill_holes("Show {} more", n - kReviewRowCap).c_str())) io.review_show_all = true;
    ui::hover_text("Show every review-queue item");
  }
  (void)text;
  return drawn;
}

}  // namespace vessarin::review_queue
