/*
 * Draws the transcript's notice cards in ImGui's immediate mode: touched files, run progression
 * with its skill and memory popups, and dispatched tasks. A call lays its card out at the current
 * cursor, and clicks leave through slots, flags or returned values that the caller acts on, so the
 * cards do not carry out the actions themselves. The progression card is the hub for the popups:
 * its chips toggle open flags kept in the context's memory, and the popup bodies are drawn from
 * there. Rows with right-aligned parts measure those parts first, give the left text what remains,
 * then move the cursor below the taller side.
 */
#include "chat_view/transcript/notice_cards.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/memory.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

using widgets::CardText;
using widgets::TextFit;

// The four dispatch states' glyphs: an hourglass, a raised hand, a play mark, a check.
constexpr std::array<char32_t, 4> kDispatchStateIcons = {
    ui::code_point(ui::Icon::Pause), ui::code_point(ui::Icon::HandWaving), ui::code_point(ui::Icon::Play),
    ui::code_point(ui::Icon::Check)};

ui::Color32 nc_scaled(ui::Color32 c, float f) { return ui::scale_color(c, f); }
// Converts a colour at the point of drawing, after any scaling. nc_button and nc_bar convert their
// own colours, so callers hand those helpers raw colours; colours given to a ui::Frame are
// converted by the caller.
ui::Color32 nc_paint(ui::Color32 c) { return widgets::to_straight_alpha(c); }

// Names, titles and paths go through this before they are measured as well as before they are
// drawn, so the measured width is that of the text that appears. Where text is shortened, that
// happens first and the replacement second.
std::string nc_safe(std::string_view text) { return chat_text::replace_unsupported_glyphs(text); }

// Joins icon, separator and text into one string, so a label can be measured and drawn as a single
// run. Code that reserves room for such a label must use the same separator, or the reserved width
// drifts from the drawn one.
std::string nc_icon_text(char32_t icon, std::string_view sep, std::string_view text) {
  return widgets::glyph_text(icon) + std::string(sep) + std::string(text);
}

// Styles for small and body text. Right-aligned labels are measured separately with the same size
// and family, so a change here must be carried over to those ui::measure_text calls.
CardText nc_small(ui::Color32 colour, TextFit fit = TextFit::Extend, bool mono = false) {
  return {widgets::small_text_size(), mono ? ui::FontFamily::monospace() : ui::FontFamily::proportional(), colour, fit};
}
CardText nc_body(ui::Color32 colour, TextFit fit = TextFit::Extend) {
  return {ui::kProportionalSizes[0], ui::FontFamily::proportional(), colour, fit};
}

// Raises ASCII letters only. The bytes of multi-byte UTF-8 characters fall outside a to z and pass
// through unchanged, so the string stays valid and keeps its length.
std::string nc_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void nc_space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The floor of 1 keeps widths derived from this positive even when a column has been squeezed to
// nothing.
float nc_avail() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }

// A label that reacts to the pointer: returns whether it was clicked.
ChipButtonResponse nc_click_label(std::string_view id, std::string_view text, const CardText& style) {
  // Draws the label first, then returns the cursor to its start and lays an invisible button over
  // the same rectangle. The button becomes the last ImGui item, so the hover test below refers to
  // it and not to the label.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect r = widgets::card_label(text, style);
  ImGui::SetCursorScreenPos(at);
  // The button's own label is constant, so the pushed id is what tells two labels in the same
  // scope apart.
  ImGui::PushID(id.data(), id.data() + id.size());
  // ImGui asserts on a zero-sized invisible button, so an empty label still gets one point each
  // way.
  const bool clicked = ImGui::InvisibleButton("##label", ImVec2(std::max(r.x1 - r.x0, 1.0f), std::max(r.y1 - r.y0, 1.0f)));
  ImGui::PopID();
  ChipButtonResponse out;
  out.clicked = clicked;
  out.hovered = ImGui::IsItemHovered();
  out.rect = r;
  if (out.hovered) ui::set_cursor(ui::Cursor::PointingHand);
  return out;
}

// A framed button: text in the colour on `fill` inside `stroke`.
ChipButtonResponse nc_button(std::string_view id, std::string_view text, ui::Color32 text_colour, ui::Color32 fill,
                             ui::Stroke stroke, float radius, float min_height, float size) {
  // Sizes the box from the measured text, submits an invisible button for input, then paints fill,
  // stroke and text over it through the draw list. Painting adds no ImGui item, so the button
  // remains the last one.
  ui::TextFormat format;
  format.size = size;
  format.color = text_colour;
  const ImVec2 extent = ui::measure_text(text, format);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Padding is 6 on each side and 3 above and below. Text of 40 by 13 with a min_height of 22
  // gives a box of 52 by 22, with the text 4.5 down. Callers that right-align a button add the
  // same 12 to the text width, so the two must change together.
  const ImVec2 box(extent.x + 12, std::max(extent.y + 6, min_height));
  ImGui::PushID(id.data(), id.data() + id.size());
  ChipButtonResponse out;
  out.clicked = ImGui::InvisibleButton("##button", box);
  ImGui::PopID();
  out.hovered = ImGui::IsItemHovered();
  out.rect = ui::Rect{at.x, at.y, at.x + box.x, at.y + box.y};
  const ui::Painter p = ui::Painter::window();
  // Hover brightens the fill only; stroke and text keep their colours.
  const ui::Color32 f = out.hovered ? nc_scaled(fill, 1.6f) : fill;
  p.rect_filled(out.rect, ui::CornerRadii::same(radius), nc_paint(f));
  if (stroke.width > 0) p.rect_stroke(out.rect, ui::CornerRadii::same(radius), ui::Stroke{stroke.width, nc_paint(stroke.color)});
  ImGui::GetWindowDrawList()->AddText(ui::font_for(ui::FontFamily::proportional(), size), size,
                                      ImVec2(at.x + 6, at.y + (box.y - extent.y) / 2), nc_paint(text_colour).packed(),
                                      text.data(), text.data() + text.size());
  return out;
}

// A bar `width` × `height`: the track, the fill to `fraction` and, when asked,
// a dot at the fill's end.
ui::Rect nc_bar(ui::Context& ctx, float width, float height, float radius, float fraction, ui::Color32 fill,
                std::optional<ui::Color32> dot) {
  // Takes the space with a Dummy and paints over it, so the bar is the last ImGui item on return
  // and a tooltip call can follow directly.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, height));
  const ui::Rect track{at.x, at.y, at.x + width, at.y + height};
  const ui::Painter p = ui::Painter::window();
  // A radius of half the height or more leaves a seam in the painter's
  // anti-aliased fill; just under half looks the same.
  radius = std::min(radius, height / 2 - 0.5f);
  // With a height of 9 and a radius of 5, the line above gives min(5, 4) = 4.
  p.rect_filled(track, ui::CornerRadii::same(radius), nc_paint(ctx.visuals().extreme_bg));
  // The fraction is not clamped here; callers pass it through clamp_strength first. Only the dot
  // is held inside the track.
  const float filled = width * fraction;
  // Below half a point neither fill nor dot is drawn, so a zero value shows a bare track.
  if (filled > 0.5f) {
    p.rect_filled(ui::Rect{track.x0, track.y0, track.x0 + filled, track.y1}, ui::CornerRadii::same(radius), nc_paint(fill));
    if (dot) p.circle_filled(ImVec2(std::min(track.x0 + filled, track.x1), (track.y0 + track.y1) / 2), 2.5f, nc_paint(*dot));
  }
  return track;
}

}  // namespace

ui::Color32 to_color(chat_text::Rgba8 c) { return ui::Color32::rgba(c.r, c.g, c.b, c.a); }

// ---------------------------------------------------------------------------
// Files touched

FilesTouchedResponse draw_files_touched(ui::Context& ctx, std::span<const view_model::FileChangeRow> rows, NoticeSlots& slots) {
  // An empty list draws nothing, not even the leading gap, and returns an empty response.
  // Otherwise it totals the changes, then draws a frame with a header line and a wrapping row of
  // chips, one per file.
  FilesTouchedResponse out;
  if (rows.empty()) return out;
  const ui::Visuals& v = ctx.visuals();
  nc_space(2);
  std::uint64_t added = 0, removed = 0;
  for (const view_model::FileChangeRow& r : rows) {
    // Saturating sum: the test asks whether the addition would pass UINT64_MAX before doing it, so
    // huge counts stick at the maximum and do not wrap round to a small total.
    added = added > UINT64_MAX - r.added ? UINT64_MAX : added + r.added;
    removed = removed > UINT64_MAX - r.removed ? UINT64_MAX : removed + r.removed;
  }
  const float width = nc_avail();
  // The 16 is the frame's left and right margins of 8 each. The length to which file names are
  // shortened follows from this inner width, so a change of margins must be made here too.
  const float content_width = std::max(width - 16.0f, 1.0f);
  const std::size_t name_chars = view_model::file_chip_name_chars(content_width);
  ui::Frame frame;
  frame.margins(ui::Margin{8, 8, 6, 6})
      .rounded(6)
      .filled(nc_paint(nc_scaled(v.extreme_bg, 0.35f)))
      .stroked(ui::Stroke{1, nc_paint(nc_scaled(v.noninteractive.bg_stroke.color, 0.55f))})
      .fixed_width(width);
  ui::IdScope scope(ui::text_id("files_touched"));
  frame.show([&] {
    {
      ui::Row header(ctx, ui::text_id("files_touched_header"), ui::RowLayout::Wrapping, 6);
      header.item([&] {
        widgets::card_label(nc_icon_text(ui::code_point(ui::Icon::File), "  ", "Files touched"),
                            nc_body(widgets::strong_text_color(v)));
      });
      header.item([&] { widgets::card_label(std::to_string(rows.size()) + " files", nc_body(v.weak_text_color())); });
      // The totals appear only if something was added or removed; a list with nothing but zero
      // counts shows just the number of files.
      if (added != 0 || removed != 0) {
        header.item([&] {
          widgets::card_label("+" + std::to_string(added) + " -" + std::to_string(removed), nc_body(kNoticeGold));
          widgets::hover_tooltip(ctx, "files_touched_counts", "Approximate lines changed by this run's edit previews");
        });
      }
    }
    nc_space(4);
    // Tighter spacing applies to the chips only. The matching pop comes after chips.finish(), so
    // the whole row is laid out under it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5));
    ui::Row chips(ctx, ui::text_id("files_touched_chips"), ui::RowLayout::Wrapping, 6);
    std::size_t i = 0;
    for (const view_model::FileChangeRow& row : rows) {
      // Ids come from the position in the list, so two rows with the same path still get separate
      // controls, such as file0 and file1.
      const std::string idx = std::to_string(i++);
      chips.item([&] {
        ui::Frame chip;
        chip.margins(ui::Margin{6, 6, 3, 3})
            .rounded(5)
            .filled(nc_paint(v.faint_bg))
            .stroked(ui::Stroke{1, nc_paint(nc_scaled(v.noninteractive.bg_stroke.color, 0.65f))});
        // Bounds the chip's contents to the frame's inner width less 2, but to no less than 48
        // points, so a very narrow panel still leaves room for a name.
        ui::RightEdgeScope edge(ImGui::GetCursorScreenPos().x + std::max(content_width - 2.0f, 48.0f));
        chip.show([&] {
          // The name is shortened in the middle, which keeps its start and its ending visible; the
          // tooltip carries the full path.
          const std::string name = nc_safe(chat_text::ellipsize_middle(view_model::file_chip_name(row.path), name_chars));
          const ChipButtonResponse link = nc_click_label("file" + idx, name, nc_body(v.hyperlink));
          widgets::tooltip_while(ctx, "file_tip" + idx, link.hovered, "Open and reveal " + nc_safe(row.path));
          // The slot receives the path as stored in the row, not the shortened or glyph-replaced
          // text, because the receiver needs the real path.
          if (link.clicked) slots.file_link = row.path;
          out.names.push_back(link.rect);
          ImGui::SameLine(0, 4);
          // A tie counts as green, so +0 -0 and +5 -5 are both drawn in the added colour.
          const ui::Color32 c = row.added >= row.removed ? kAddGreen : kRemoveRed;
          const ChipButtonResponse diff = nc_click_label(
              "diff" + idx, "+" + std::to_string(row.added) + " -" + std::to_string(row.removed), nc_small(c));
          widgets::tooltip_while(ctx, "diff_tip" + idx, diff.hovered, "Open diff for " + nc_safe(row.path));
          if (diff.clicked) slots.open_diff = row.path;
          out.counts.push_back(diff.rect);
        });
      });
    }
    chips.finish();
    ImGui::PopStyleVar();
  });
  nc_space(4);
  return out;
}

// ---------------------------------------------------------------------------
// Popup notch and chips

void paint_popup_notch(const ui::Painter& painter, float x, float y, ui::Color32 fill, const ui::Stroke& stroke) {
  // A line in the fill colour first covers the popup's top border beneath the notch, then the
  // triangle is filled and only its two slanted sides are stroked. Notch and popup thus read as
  // one outline. For x = 100 and y = 50 the tip is at (100, 43) and the base runs from 92 to 108.
  painter.line(ImVec2(x - 7.25f, y + 0.5f), ImVec2(x + 7.25f, y + 0.5f), ui::Stroke{2, fill});
  const std::array<ImVec2, 3> tri = {ImVec2(x - 8, y + 0.75f), ImVec2(x, y - 7), ImVec2(x + 8, y + 0.75f)};
  painter.convex_polygon(tri, fill);
  painter.line(tri[0], tri[1], stroke);
  painter.line(tri[1], tri[2], stroke);
}

ChipButtonResponse xp_chip_button(ui::Context&, std::string_view id, char32_t icon, std::string_view text,
                                  ui::Color32 colour) {
  // Fill and border are both derived from the text colour, at 0.1 and 0.42. The text goes through
  // nc_safe here, so callers pass it raw, and anyone measuring the chip beforehand must apply
  // nc_safe and the two-space separator to get the same width.
  ChipButtonResponse r = nc_button(id, nc_icon_text(icon, "  ", nc_safe(text)), colour, nc_scaled(colour, 0.1f),
                                   ui::Stroke{1, nc_scaled(colour, 0.42f)}, 5, 22, ui::kProportionalSizes[0]);
  if (r.hovered) ui::set_cursor(ui::Cursor::PointingHand);
  return r;
}

// ---------------------------------------------------------------------------
// Memory credit

void draw_memory_strength_card(ui::Context& ctx, const chat_text::CreditedMemory& m, ui::Color32 colour) {
  const ui::Visuals& v = ctx.visuals();
  // The right edge is fixed before anything is drawn, since both text lines pin their right-hand
  // part to it after the cursor has moved.
  const float right = ImGui::GetCursorScreenPos().x + nc_avail();
  // Scopes the card by memory id, because the tooltip id used below is the same constant for each
  // card in a list.
  ImGui::PushID(m.id.data(), m.id.data() + m.id.size());
  {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const std::string tail = "+1 outcome";
    // Measured before the title is drawn, so that the title can be cut off 6 points short of it.
    const float tail_w = ui::measure_text(tail, {widgets::small_text_size(), ui::FontFamily::proportional(), colour}).x;
    widgets::card_label(ui::icon_text(ui::Icon::Sparkle), nc_small(colour));
    ImGui::SameLine(0, 6);
    {
      // The edge stays at least one point right of the cursor, so a narrow card truncates the
      // title and does not produce a negative width.
      ui::RightEdgeScope edge(std::max(ImGui::GetCursorScreenPos().x + 1, right - tail_w - 6));
      widgets::card_label(nc_safe(chat_text::ellipsize_middle(m.title, 44)), nc_small(widgets::strong_text_color(v), TextFit::Truncate));
    }
    // Remembers where the left side ended. After the right-hand text is drawn on the same line,
    // the cursor goes to the lower of the two ends, so the next line clears both.
    const ImVec2 below = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(right - tail_w, start.y));
    widgets::card_label(tail, nc_small(colour));
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(below.y, ImGui::GetCursorScreenPos().y)));
  }
  {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const std::string counts = std::to_string(m.recalls) + " recalls · " + std::to_string(m.outcomes) + " outcomes";
    const float counts_w = ui::measure_text(counts, {widgets::small_text_size(), ui::FontFamily::proportional(), v.weak_text_color()}).x;
    {
      // Same scheme as the line above: the counts are pinned right, and the label with the short
      // id is truncated 5 points before them.
      ui::RightEdgeScope edge(std::max(start.x + 1, right - counts_w - 5));
      widgets::card_label(nc_safe(m.label) + " · " + chat_text::memory_short_id(m.id), nc_small(v.weak_text_color(), TextFit::Truncate, true));
    }
    const ImVec2 below = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(right - counts_w, start.y));
    widgets::card_label(counts, nc_small(v.weak_text_color()));
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(below.y, ImGui::GetCursorScreenPos().y)));
  }
  // nc_bar needs a clamped fraction; the percentage in the tooltip is worked out from the
  // unclamped value by strength_percent.
  const float s = chat_text::clamp_strength(m.strength);
  nc_bar(ctx, std::min(nc_avail(), 400.0f), 9, 5, s, nc_scaled(colour, 0.78f), colour);
  widgets::hover_tooltip(ctx, "strength", "Memory strength " + std::to_string(chat_text::strength_percent(m.strength)) +
                                                 "% \u2014 recall, outcome credit, curation, and graph links all contribute.");
  ImGui::PopID();
}

void draw_memory_credit_block(ui::Context& ctx, std::span<const chat_text::CreditedMemory> credited) {
  const ui::Visuals& v = ctx.visuals();
  // The width depends on the credited memories and is fixed before drawing, so the heading,
  // wrapped sentence, separator and scroll area share one right edge.
  const float width = chat_text::memory_credit_block_width(credited);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A zero-height item claims the full width for the enclosing popup, then the cursor is put back
  // so that it adds no vertical gap.
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::SetCursorScreenPos(at);
  ui::RightEdgeScope edge(at.x + width);
  ImGui::BeginGroup();
  widgets::card_label(nc_icon_text(ui::code_point(ui::Icon::Brain), "  ", "Memory credit"), nc_body(kNoticeViolet));
  ImGui::SameLine(0, 6);
  widgets::card_label("+" + std::to_string(credited.size()) + " proven", nc_small(v.weak_text_color()));
  nc_space(4);
  widgets::card_label("These memories were in context for a clean completion, so each gained outcome credit.",
                         nc_small(v.weak_text_color(), TextFit::Wrap));
  widgets::card_separator(v, width);
  // Shared by both branches below, so the cards look the same with or without scrolling.
  auto cards = [&] {
    for (const chat_text::CreditedMemory& m : credited) {
      draw_memory_strength_card(ctx, m, kNoticeViolet);
      nc_space(8);
    }
  };
  // Up to four cards are drawn in place and the block grows with them. From five on they go into a
  // scroll area 300 high, which bounds the popup's height.
  if (credited.size() < 5) {
    cards();
  } else {
    ui::ScrollAreaOptions o;
    o.height = 300;
    o.width = width;
    ui::scroll_area(ctx, "memory_credit_scroll", o, cards);
  }
  ImGui::EndGroup();
}

// ---------------------------------------------------------------------------
// Skill XP

void draw_skill_xp_row(ui::Context& ctx, const chat_text::SkillXp& skill, ui::Color32 colour) {
  // The level is flush right, the XP sits to its left, and the name takes what remains; the
  // strength bar follows beneath.
  const ui::Visuals& v = ctx.visuals();
  const float right = ImGui::GetCursorScreenPos().x + nc_avail();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const std::string level = chat_text::skill_level_text(skill);
  const std::string xp = "+" + std::to_string(skill.xp_gained) + " XP";
  const float level_w = ui::measure_text(level, {widgets::small_text_size(), ui::FontFamily::proportional(), colour}).x;
  const float xp_w = ui::measure_text(xp, {widgets::small_text_size(), ui::FontFamily::proportional(), colour}).x;
  widgets::card_label(
      ui::icon_text(skill.leveled ? ui::Icon::CaretUp : ui::Icon::Sparkle),
      nc_small(skill.leveled ? colour : v.weak_text_color()));
  ImGui::SameLine(0, 6);
  {
    // The 12 is two gaps of 6, one before the XP and one before the level. With right = 400,
    // level_w = 40 and xp_w = 50, the name ends at 298, the XP starts at 304 and the level at 360.
    ui::RightEdgeScope edge(std::max(ImGui::GetCursorScreenPos().x + 1, right - level_w - xp_w - 12));
    widgets::card_label(nc_safe(chat_text::ellipsize_middle(skill.name, 30)), nc_small(widgets::strong_text_color(v), TextFit::Truncate));
  }
  const ImVec2 below = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(right - level_w, start.y));
  widgets::card_label(level, nc_small(colour));
  ImGui::SetCursorScreenPos(ImVec2(right - level_w - 6 - xp_w, start.y));
  widgets::card_label(xp, nc_small(v.weak_text_color()));
  // Back to the left edge, below the lower of the name and the right-hand texts, so the bar does
  // not overlap either.
  ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(below.y, ImGui::GetCursorScreenPos().y)));
  const float s = chat_text::clamp_strength(skill.strength);
  // A skill that levelled up gets the full colour, others a dimmed one. The dot marks the end of
  // the fill only when this mission gave XP.
  nc_bar(ctx, std::min(nc_avail(), 380.0f), 9, 5, s, skill.leveled ? colour : nc_scaled(colour, 0.55f),
         skill.xp_gained > 0 ? std::optional<ui::Color32>(colour) : std::nullopt);
  widgets::hover_tooltip(ctx, "skill_bar_" + skill.name, std::to_string(chat_text::strength_percent(skill.strength)) +
                                                                " strength \u2014 this mission added " +
                                                                std::to_string(skill.xp_gained) + " XP");
}

void draw_skill_xp_popup(ui::Context& ctx, std::span<const chat_text::SkillXp> skills, ui::Color32 colour) {
  const ui::Visuals& v = ctx.visuals();
  const float width = chat_text::skill_xp_popup_width(skills);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Claims the popup's width without using any height, as draw_memory_credit_block does.
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::SetCursorScreenPos(at);
  ui::RightEdgeScope edge(at.x + width);
  ImGui::BeginGroup();
  widgets::card_label(nc_icon_text(ui::code_point(ui::Icon::Lightning), "  ", "Skill XP"), nc_body(colour));
  ImGui::SameLine(0, 6);
  widgets::card_label("+" + std::to_string(chat_text::total_skill_xp(skills)) + " total", nc_small(v.weak_text_color()));
  const std::size_t ups = chat_text::skill_level_ups(skills);
  // The banner, with the gap above it, appears only if at least one skill levelled up.
  if (ups > 0) {
    nc_space(5);
    ui::Frame banner;
    banner.margins(ui::Margin{8, 8, 5, 5})
        .rounded(6)
        .filled(nc_paint(nc_scaled(colour, 0.12f)))
        .stroked(ui::Stroke{1, nc_paint(nc_scaled(colour, 0.55f))})
        .fixed_width(width);
    banner.show([&] {
      widgets::card_label(
          nc_icon_text(ui::code_point(ui::Icon::CaretUp), "  ", std::to_string(ups) + " skill level up!"),
          nc_small(colour));
    });
  }
  widgets::card_separator(v, width);
  auto rows = [&] {
    for (const chat_text::SkillXp& s : skills) {
      // The element's address serves as id, so two skills with the same name stay apart. The ids
      // hold from frame to frame only while the span's storage stays in place.
      ImGui::PushID(&s);
      draw_skill_xp_row(ctx, s, colour);
      ImGui::PopID();
      nc_space(7);
    }
  };
  // Same threshold as the memory block: four rows are drawn directly, five or more scroll within
  // 260 points.
  if (skills.size() < 5) {
    rows();
  } else {
    ui::ScrollAreaOptions o;
    o.height = 260;
    o.width = width;
    ui::scroll_area(ctx, "skill_xp_scroll", o, rows);
  }
  ImGui::EndGroup();
}

// ---------------------------------------------------------------------------
// Progression card

namespace {

// The avatar: the texture, or a disc with the sigil or initial.
void nc_avatar(ui::Context& ctx, const ProgressionInputs& in) {
  // Reads in.record without a check, so it must be non-null; draw_progression_card returns early
  // otherwise.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(18, 18));
  // Hover is read straight after the Dummy, while that is still the last item.
  const bool hovered = ImGui::IsItemHovered();
  const ui::Painter p = ui::Painter::window();
  const ui::Rect r{at.x, at.y, at.x + 18, at.y + 18};
  // Both the texture object and its handle must exist; if either is null the disc is drawn
  // instead.
  if (in.avatar != nullptr && in.avatar->handle().id != nullptr) {
    p.image(in.avatar->handle().id, r, ui::Rect{0, 0, 1, 1}, ui::Color32::rgb(255, 255, 255), ui::CornerRadii::same(4));
  } else {
    ui::Color32 disc = in.accent;
    // A roster entry overrides the accent colour. If its colour string cannot be parsed the disc
    // turns mid-grey and does not fall back to the accent.
    if (in.roster) disc = widgets::parse_hex_color(in.roster->colour).value_or(ui::Color32::rgb(160, 160, 160));
    const ImVec2 c(at.x + 9, at.y + 9);
    p.circle_filled(c, 8.5f, nc_paint(disc));
    // A non-empty roster sigil wins; otherwise the first letter of the record's name is used.
    const std::string glyph = in.roster && in.roster->sigil && !in.roster->sigil->empty()
                                  ? *in.roster->sigil
                                  : chat_text::initial_letter(in.record->name);
    const std::string shown = nc_safe(glyph);
    const float size = 9.9f;
    const ImVec2 ext = ui::measure_text(shown, {size, ui::FontFamily::proportional(), ui::Color32::rgb(255, 255, 255)});
    ImGui::GetWindowDrawList()->AddText(ui::font_for(ui::FontFamily::proportional(), size), size,
                                        ImVec2(c.x - ext.x / 2, c.y - ext.y / 2), IM_COL32(255, 255, 255, 255),
                                        shown.data(), shown.data() + shown.size());
  }
  widgets::tooltip_while(ctx, "avatar_name", hovered, nc_safe(in.record->name));
}

std::string nc_record_key(const chat_text::ProgressionRecord& r) {
  // Identifies one run's record for ids and for the popups' open flags, so a new run count or
  // mission starts with closed popups. The separator keeps fields from running together: without
  // it, name A1 at level 2 and name A at level 12 would both begin A12.
  return r.name + "\x1f" + std::to_string(r.level) + "\x1f" + std::to_string(r.runs) + "\x1f" +
         (r.mission ? r.mission->id : std::string());
}

// A popup under the chip with its notch; returns the popup's rectangle while open.
std::optional<ui::Rect> nc_chip_popup(ui::Context& ctx, std::string_view base, const std::string& key, bool& open,
                                      const ui::Rect& chip, ui::Color32 stroke_colour,
                                      const std::function<void()>& body, std::optional<float>* notch_out) {
  if (!open) return std::nullopt;
  const ui::Visuals& v = ctx.visuals();
  // The key is hashed into the id, which gives popups of different records distinct identities
  // even though they share a base name.
  const std::string id = std::string(base) + "." + std::to_string(ui::text_id(key));
  // Already converted with nc_paint, so it goes to the frame and the notch as it is.
  const ui::Stroke stroke{1, nc_paint(nc_scaled(stroke_colour, 0.52f))};
  ui::Rect drawn;
  // The popup is placed 9 points below the chip. The notch rises 7 above the frame, so 2 points
  // separate its tip from the chip when the frame starts at that position.
  ui::popup(ctx, id, open, ImVec2(chip.x0, chip.y1 + 9), [&] {
    ui::Frame f;
    f.margins(ui::Margin{10, 10, 9, 9}).rounded(8).filled(nc_paint(v.window_fill)).stroked(stroke);
    const ui::FrameResponse fr = f.show(body);
    drawn = fr.rect;
    // The notch aims at the chip's centre. If popup_notch_x yields no position for this frame, no
    // notch is drawn and notch_out keeps its earlier value.
    if (const std::optional<float> x = chat_text::popup_notch_x((chip.x0 + chip.x1) / 2, fr.rect.x0, fr.rect.x1)) {
      // The notch extends above the popup's frame. The foreground draw list is not clipped to the
      // popup's window, so the tip stays visible.
      paint_popup_notch(ui::Painter(ImGui::GetForegroundDrawList()), *x, fr.rect.y0, nc_paint(v.window_fill), stroke);
      if (notch_out != nullptr) *notch_out = *x;
    }
  });
  // The flag is passed to ui::popup by reference and is tested again here, so a popup closed
  // during this call reports no rectangle.
  if (!open) return std::nullopt;
  return drawn;
}

}  // namespace

ProgressionResponse draw_progression_card(ui::Context& ctx, const ProgressionInputs& in) {
  ProgressionResponse out;
  // Without a record nothing is drawn and the response stays at its defaults. The code below,
  // nc_avatar included, relies on the record being present.
  if (in.record == nullptr) return out;
  const chat_text::ProgressionRecord& rec = *in.record;
  const ui::Visuals& v = ctx.visuals();
  const std::string key = nc_record_key(rec);
  // Scopes the card's ids by record, so several progression cards in one transcript do not share
  // controls.
  ui::IdScope scope(ui::with_word(ui::text_id("progression_card"), key));
  ui::Frame frame;
  frame.margins(ui::Margin{10, 10, 6, 6})
      .rounded(6)
      .filled(nc_paint(in.fill))
      .stroked(ui::Stroke{1, nc_paint(nc_scaled(kNoticeGold, 0.35f))})
      .fixed_width(nc_avail());
  out.frame = frame.show([&] {
    // The header is laid out from both ends: the caret first, then the right-hand items from the
    // edge inwards, and last the avatar and title in the space between. The caret only mirrors
    // in.open; nothing here changes it.
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + nc_avail();
    const float top = ImGui::GetCursorScreenPos().y;
    widgets::card_label(
        ui::icon_text(in.open ? ui::Icon::CaretDown : ui::Icon::CaretRight),
        nc_small(v.weak_text_color()));
    const float after_caret = ImGui::GetItemRectMax().x + 6;
    float line_bottom = ImGui::GetCursorScreenPos().y;
    // From the right edge leftwards.
    float x = right;
    // Steps x left by the item's width, draws there on the header line, then leaves a gap of 6.
    // With right = 400, a 50-wide item starts at 350 and the next one must end at 344. It also
    // tracks the lowest point reached, which sets the header's height.
    auto place_right = [&](float w, const std::function<void()>& draw) {
      x -= w;
      ImGui::SetCursorScreenPos(ImVec2(x, top));
      draw();
      line_bottom = std::max(line_bottom, ImGui::GetCursorScreenPos().y);
      x -= 6;
    };
    // While the card is open the run label fades in with in.t, 1.4 times as fast: t = 0.5 gives
    // 0.7, and it is fully visible from about t = 0.71. A closed card shows it at full strength.
    const float fade = in.open ? std::min(1.0f, std::max(0.0f, 1.4f * in.t)) : 1.0f;
    const std::string run_text = nc_icon_text(ui::code_point(ui::Icon::Sparkle), "  ", "+1 run");
    const CardText run_style = nc_body(nc_scaled(kNoticeGold, fade));
    place_right(ui::measure_text(run_text, {run_style.size, run_style.family, run_style.color}).x,
                [&] { widgets::card_label(run_text, run_style); });
    if (!rec.learned.empty()) {
      const std::string t = nc_icon_text(ui::code_point(ui::Icon::Brain), " ", std::to_string(rec.learned.size()));
      place_right(ui::measure_text(t, {ui::kProportionalSizes[0], ui::FontFamily::proportional(), kNoticeViolet}).x, [&] {
        widgets::card_label(t, nc_body(kNoticeViolet));
        widgets::hover_tooltip(ctx, "learned_tip",
                                  "Learned " + std::to_string(rec.learned.size()) + " this run \u2014 expand for details");
      });
    }
    if (rec.mission) {
      const std::string t = nc_icon_text(ui::code_point(ui::Icon::Flag), "  ",
                                         nc_safe(chat_text::ellipsize_middle(rec.mission->title, 22)));
      // Must equal the width that xp_chip_button will draw: the same shortened title, the same
      // separator, plus nc_button's 12 points of padding. Otherwise the chip overlaps its
      // neighbour or leaves an uneven gap.
      const float w = ui::measure_text(t, {ui::kProportionalSizes[0], ui::FontFamily::proportional(), kNoticeGreen}).x + 12;
      place_right(w, [&] {
        const ChipButtonResponse b = xp_chip_button(ctx, "mission_chip", ui::code_point(ui::Icon::Flag),
                                                    chat_text::ellipsize_middle(rec.mission->title, 22), kNoticeGreen);
        widgets::tooltip_while(ctx, "mission_tip", b.hovered, "Open mission details: " + nc_safe(rec.mission->title));
        // open_mission is optional; with a null pointer the chip still shows its tooltip but a
        // click does nothing.
        if (b.clicked && in.open_mission != nullptr) *in.open_mission = true;
      });
    }
    ImGui::SetCursorScreenPos(ImVec2(after_caret, top));
    nc_avatar(ctx, in);
    ImGui::SetCursorScreenPos(ImVec2(after_caret + 18 + 6, top));
    {
      // By now x is the left end of the right-hand items, less the gap, so the title is truncated
      // there. The title starts at after_caret + 24, and the lower bound of 25 leaves it at least
      // one point.
      ui::RightEdgeScope edge(std::max(after_caret + 25, x));
      widgets::card_label(nc_icon_text(in.title_icon, "  ", nc_safe(in.title)), nc_body(in.accent, TextFit::Truncate));
    }
    // The header is at least as tall as the 18-point avatar, whatever the text heights.
    line_bottom = std::max({line_bottom, ImGui::GetCursorScreenPos().y, top + 18});
    ImGui::SetCursorScreenPos(ImVec2(left, line_bottom));
    // Stretches the content to the full width, so the frame has the same extent whether or not the
    // header fills it.
    ImGui::Dummy(ImVec2(right - left, 0));
    // Leaves only the frame's callback; the frame itself is still completed and its rectangle
    // returned. The popups are drawn further down, so a folded card shows none, while their open
    // flags are left untouched.
    if (!in.open) return;

    // Body.
    nc_space(5);
    {
      const float w = nc_avail();
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(w, 7));
      const ui::Rect bar{at.x, at.y, at.x + w, at.y + 7};
      const ui::Painter p = ui::Painter::window();
      const ui::CornerRadii round = ui::CornerRadii::same(3);  // 4 on a 7-point bar, less the seam (see nc_bar)
      p.rect_filled(bar, round, nc_paint(v.extreme_bg));
      // Two segments share the bar: XP held before the run and XP gained in it. For w = 200,
      // xp_before = 0.30 and xp_shown = 0.45, the first covers 0 to 60 and the gold one 60 to 90.
      const float before = w * chat_text::clamp_fraction(rec.xp_before);
      if (before > 0.5f) {
        // After a level-up the earlier part is drawn in dim gold and not in the selection colour.
        p.rect_filled(ui::Rect{bar.x0, bar.y0, bar.x0 + before, bar.y1}, round,
                      nc_paint(in.level_up ? nc_scaled(kNoticeGold, 0.5f) : v.selection_bg));
      }
      const float shown = w * chat_text::clamp_fraction(in.xp_shown);
      // The gained part needs more than half a point beyond the old one, so a shown value at or
      // below the earlier one adds neither segment nor dot.
      if (shown > before + 0.5f) {
        p.rect_filled(ui::Rect{bar.x0 + before, bar.y0, bar.x0 + shown, bar.y1}, round, nc_paint(kNoticeGold));
        p.circle_filled(ImVec2(bar.x0 + shown, (bar.y0 + bar.y1) / 2), 2.5f, nc_paint(kNoticeGold));
      }
      // The tooltip quotes xp_after, the final value, even while xp_shown still draws the bar at
      // another length.
      widgets::hover_tooltip(ctx, "xp_bar_tip",
                                "Run experience \u2014 " + std::to_string(chat_text::xp_percent(rec.xp_after)) + "% toward Lv " +
                                    std::to_string(static_cast<std::uint64_t>(rec.level) + 1) +
                                    ". The agent levels up by doing work.");
    }
    nc_space(6);
    {
      ui::Row chips(ctx, ui::text_id("xp_chips"), ui::RowLayout::Wrapping, 6);
      chips.item([&] { xp_chip(ctx, ui::code_point(ui::Icon::Trophy), "+1 agent XP", kNoticeGold); });
      chips.item(
          [&] { xp_chip(ctx, ui::code_point(ui::Icon::Target), chat_text::xp_to_level_text(rec), kNoticeCyan); });
    }
    if (rec.mission) {
      const chat_text::MissionXp& mission = *rec.mission;
      const std::uint64_t total = chat_text::total_skill_xp(mission.skills);
      const std::size_t ups = chat_text::skill_level_ups(mission.skills);
      // Both flags are references into the context's memory and outlast the frame, starting out
      // false. skill_open is still used after the second lookup and after the popup bodies run, so
      // this relies on the store keeping references valid across inserts.
      bool& skill_open = ctx.memory().get_or_insert(ui::with_word(ui::text_id("summary_skill_xp"), key), false);
      bool& memory_open = ctx.memory().get_or_insert(ui::with_word(ui::text_id("summary_memory_credit"), key), false);
      if (total > 0 || !mission.credited.empty()) {
        nc_space(6);
        ui::Row chips(ctx, ui::text_id("mission_chips"), ui::RowLayout::Wrapping, 6);
        if (total > 0) {
          chips.item([&] {
            const ChipButtonResponse b = xp_chip_button(ctx, "skill_chip", ui::code_point(ui::Icon::Lightning),
                                                        "+" + std::to_string(total) + " skill XP", kNoticeGold);
            widgets::tooltip_while(ctx, "skill_tip", b.hovered, chat_text::skill_chip_hover(ups));
            if (b.clicked) skill_open = !skill_open;
            // The rectangle is the anchor for the popup below, which is why the chips are drawn
            // and the row finished before either popup.
            out.skill_chip = b.rect;
          });
        }
        if (!mission.credited.empty()) {
          chips.item([&] {
            const ChipButtonResponse b =
                xp_chip_button(ctx, "memory_chip", ui::code_point(ui::Icon::Brain),
                               std::to_string(mission.credited.size()) + " memories credited", kNoticeViolet);
            widgets::tooltip_while(ctx, "memory_tip", b.hovered, "Show which memories gained outcome credit");
            if (b.clicked) memory_open = !memory_open;
            out.memory_chip = b.rect;
          });
        }
        chips.finish();
      }
      // A click on the chip itself toggles; the popup's outside-click close
      // must not reopen it in the same frame, so the chip's click is handled first.
      if (total > 0) {
        out.skill_popup = nc_chip_popup(ctx, "summary_skill_xp", key, skill_open, out.skill_chip, kNoticeGold,
                                        [&] { draw_skill_xp_popup(ctx, mission.skills, kNoticeGold); }, &out.skill_notch_x);
      } else {
        // With no skill XP there is no chip to anchor to or to click, so the flag is cleared; a
        // popup left open would otherwise reappear as soon as XP arrived.
        skill_open = false;
      }
      if (!mission.credited.empty()) {
        out.memory_popup = nc_chip_popup(ctx, "summary_memory_credit", key, memory_open, out.memory_chip, kNoticeViolet,
                                         [&] { draw_memory_credit_block(ctx, mission.credited); }, nullptr);
      } else {
        memory_open = false;
      }
    }
    if (!rec.learned.empty()) {
      nc_space(8);
      widgets::card_separator(v, NAN);
      nc_space(6);
      widgets::card_label(nc_icon_text(ui::code_point(ui::Icon::Brain), "  ",
                                       "Learned " + std::to_string(rec.learned.size()) + " this run"),
                          nc_body(kNoticeViolet));
      nc_space(4);
      // Lists at most three items. With five learned, three are shown and the line after the loop
      // reads +2 more.
      for (std::size_t i = 0; i < rec.learned.size() && i < 3; ++i) {
        const chat_text::LearnedItem& item = rec.learned[i];
        // The kind is upper-cased before joining, so the item's own text keeps its case.
        widgets::card_label(nc_safe(nc_upper(item.kind) + " · " + item.text),
                               nc_small(v.weak_text_color(), TextFit::Wrap));
      }
      if (rec.learned.size() >= 4) {
        widgets::card_label("+" + std::to_string(rec.learned.size() - 3) + " more", nc_small(v.weak_text_color()));
      }
    }
  }).rect;
  return out;
}

// ---------------------------------------------------------------------------
// Dispatch card

void draw_dispatch_status(ui::Context& ctx, const chat_text::DispatchCard& card, ui::Color32 colour) {
  const chat_text::DispatchState state = chat_text::dispatch_state(card);
  // The state's numeric value indexes the icon table, so the table must keep one entry per state
  // in the enum's order.
  const std::string label =
      nc_icon_text(kDispatchStateIcons[static_cast<std::size_t>(state)], " ", chat_text::dispatch_state_label(state));
  // White space is collapsed before the cut, so line breaks and runs of blanks do not use up the
  // 60 characters. A blank detail leaves the string empty, and the chip then moves to the right
  // edge.
  const std::string detail = text::is_blank(card.detail)
                                 ? std::string()
                                 : "· " + nc_safe(chat_text::truncate_chars(text::collapse_white_space(card.detail), 60));
  // Laid out from the right: the detail last, the chip to its left.
  const float right = ImGui::GetCursorScreenPos().x + nc_avail();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float detail_w = 0;
  if (!detail.empty()) {
    detail_w = ui::measure_text(detail, {widgets::small_text_size(), ui::FontFamily::proportional(), ctx.visuals().weak_text_color()}).x;
    ImGui::SetCursorScreenPos(ImVec2(right - detail_w, start.y + 1));
    widgets::card_label(detail, nc_small(ctx.visuals().weak_text_color()));
    // The gap is added only after the detail has been placed, so it moves the chip alone. With
    // right = 400 and a detail 100 wide, the detail starts at 300 and the chip ends at 294.
    detail_w += 6;
  }
  const float chip_w = ui::measure_text(label, {widgets::small_text_size(), ui::FontFamily::proportional(), colour}).x + 10;
  ImGui::SetCursorScreenPos(ImVec2(right - detail_w - chip_w, start.y));
  // The cursor is not put back to the left afterwards; draw_dispatch_card sets it itself once the
  // header is done.
  widgets::accent_chip(ctx, label, colour);
}

ChipButtonResponse draw_dispatch_answer_button(ui::Context& ctx, ui::Color32 colour,
                                 std::optional<std::pair<std::uint8_t, std::uint64_t>>& slot, const chat_text::DispatchCard& card) {
  // A min_height of 0 lets the text decide the height, which comes to the text plus 6.
  const ChipButtonResponse b =
      nc_button("dispatch_answer", nc_icon_text(ui::code_point(ui::Icon::ChatCircleDots), " ", "Answer"), colour,
                nc_scaled(colour, 0.12f), ui::Stroke{1, nc_scaled(colour, 0.5f)}, 4, 0, widgets::small_text_size());
  widgets::tooltip_while(ctx, "dispatch_answer_tip", b.hovered, "Open this dispatch's channel to answer");
  // Requests leave as a pair of action code and card id: 2 opens the channel to answer, while
  // draw_queued_task_actions writes 0 for cancel and 1 for run next. The slot is left alone when
  // nothing is clicked, so several cards can share one.
  if (b.clicked) slot = std::make_pair(std::uint8_t{2}, card.id);
  return b;
}

QueuedActionsResponse draw_queued_task_actions(ui::Context& ctx,
                                               std::optional<std::pair<std::uint8_t, std::uint64_t>>& slot,
                                               const chat_text::DispatchCard& card) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 text_colour = widgets::strong_text_color(v);
  const std::string cancel = nc_icon_text(ui::code_point(ui::Icon::X), " ", "Cancel");
  const std::string next = nc_icon_text(ui::code_point(ui::Icon::ArrowLineUp), " ", "Run next");
  const float size = widgets::small_text_size();
  // Repeats nc_button's sizing, text plus 12, because a button's position must be known before it
  // is drawn.
  auto width_of = [&](const std::string& t) {
    return ui::measure_text(t, {size, ui::FontFamily::proportional(), text_colour}).x + 12;
  };
  const float right = ImGui::GetCursorScreenPos().x + nc_avail();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // From the right edge leftwards: Cancel, then Run next; Run next is drawn
  // second, so its pair wins when both are clicked in one frame.
  const float cancel_x = right - width_of(cancel);
  ImGui::SetCursorScreenPos(ImVec2(cancel_x, start.y));
  const ChipButtonResponse c = nc_button("queued_cancel", cancel, text_colour, v.inactive.weak_bg_fill,
                                         v.inactive.bg_stroke, 4, 0, size);
  widgets::tooltip_while(ctx, "queued_cancel_tip", c.hovered, "Remove this queued task before it starts");
  if (c.clicked) slot = std::make_pair(std::uint8_t{0}, card.id);
  // The 6 is the gap between the buttons. With right = 400, Cancel 60 wide and Run next 80 wide,
  // Cancel starts at 340 and Run next spans 254 to 334.
  ImGui::SetCursorScreenPos(ImVec2(cancel_x - 6 - width_of(next), start.y));
  const ChipButtonResponse n = nc_button("queued_run_next", next, text_colour, v.inactive.weak_bg_fill,
                                         v.inactive.bg_stroke, 4, 0, size);
  widgets::tooltip_while(ctx, "queued_next_tip", n.hovered, "Move to the front of the queue \u2014 run this next");
  if (n.clicked) slot = std::make_pair(std::uint8_t{1}, card.id);
  return {c.rect, n.rect};
}

DispatchCardResponse draw_dispatch_card(ui::Context& ctx, const chat_text::DispatchCard& card, ui::Color32 chip_colour,
                        std::optional<std::pair<std::uint8_t, std::uint64_t>>& slot, ui::Color32 attention_colour,
                        ui::Color32 added_colour, ui::Color32 removed_colour) {
  const ui::Visuals& v = ctx.visuals();
  DispatchCardResponse out;
  const std::string id_text = std::to_string(card.id);
  // The button ids inside are constants, so the card's id is what separates the controls of
  // several cards on screen.
  ImGui::PushID(id_text.c_str());
  const float left = ImGui::GetCursorScreenPos().x;
  const float width = nc_avail();
  const float right = left + width;
  // Groups the card so that its bounds can be read as one item at the end. The zero-height Dummy
  // makes the group at least as wide as the column.
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(width, 0));
  // Header.
  {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(20, 20));
    const ui::Painter p = ui::Painter::window();
    const ImVec2 c(top.x + 10, top.y + 10);
    p.circle_filled(c, 9, nc_paint(to_color(card.colour)));
    const std::string letter = nc_safe(chat_text::initial_letter(card.name));
    const ImVec2 ext = ui::measure_text(letter, {11, ui::FontFamily::proportional(), ui::Color32::rgb(6, 20, 10)});
    ImGui::GetWindowDrawList()->AddText(ui::font_for(ui::FontFamily::proportional(), 11), 11,
                                        ImVec2(c.x - ext.x / 2, c.y - ext.y / 2), IM_COL32(6, 20, 10, 255),
                                        letter.data(), letter.data() + letter.size());
    // The status area takes 55% of the width, up to 260: a 400-wide card gives it 220, a 600-wide
    // one 260. The name is truncated 6 points before it.
    const float status_w = std::min(width * 0.55f, 260.0f);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 26, top.y + 2));
    {
      ui::RightEdgeScope edge(std::max(top.x + 27, right - status_w - 6));
      widgets::card_label(nc_safe(card.name), nc_body(widgets::strong_text_color(v), TextFit::Truncate));
    }
    ImGui::SetCursorScreenPos(ImVec2(right - status_w, top.y + 2));
    {
      ui::RightEdgeScope edge(right);
      draw_dispatch_status(ctx, card, chip_colour);
    }
    // The header has a fixed height of 20, the badge's size, so the cursor is set from the top and
    // not from wherever the status text ended.
    ImGui::SetCursorScreenPos(ImVec2(left, top.y + 20));
  }
  nc_space(5);
  // The task as the card was given it, under the header.
  if (!text::is_blank(card.title)) {
    widgets::card_label(nc_safe(card.title), nc_small(v.weak_text_color(), TextFit::Truncate));
    nc_space(3);
  }
  // Body by state; queued wins over running.
  if (card.queued) {
    // The note and the buttons share a line: the note is drawn first, then the cursor returns here
    // and the buttons are placed from the right edge.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    {
      // Keeps 180 points clear for the two buttons, a fixed allowance and not their measured
      // width. Longer button labels would need it raised.
      ui::RightEdgeScope edge(std::max(left + 1, right - 180));
      tool_cards::italic_small_label("Waiting for the current task to finish\u2026", v.weak_text_color());
    }
    const float below = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos(row);
    const QueuedActionsResponse q = draw_queued_task_actions(ctx, slot, card);
    out.cancel = q.cancel;
    out.run_next = q.run_next;
    // Continues below whichever is lower, the note or the buttons.
    ImGui::SetCursorScreenPos(ImVec2(left, std::max(below, ImGui::GetCursorScreenPos().y)));
  } else if (card.running) {
    widgets::add_small_spinner(ctx, chip_colour);
    if (card.activity) {
      ImGui::SameLine(0, 6);
      widgets::card_label(nc_safe(*card.activity), nc_small(v.weak_text_color(), TextFit::Truncate));
    }
    // Considered only for a card that is running and not queued; in the other states the flag has
    // no effect and out.answer keeps its default.
    if (card.needs_answer) {
      nc_space(4);
      const ImVec2 row = ImGui::GetCursorScreenPos();
      // Must match the label built in draw_dispatch_answer_button, and the 12 must match
      // nc_button's padding, since this width both limits the message and positions the button.
      const std::string answer = nc_icon_text(ui::code_point(ui::Icon::ChatCircleDots), " ", "Answer");
      const float button_w = ui::measure_text(answer, {widgets::small_text_size(), ui::FontFamily::proportional(), attention_colour}).x + 12;
      {
        ui::RightEdgeScope edge(std::max(left + 1, right - button_w - 6));
        widgets::card_label(
            nc_icon_text(ui::code_point(ui::Icon::HandWaving), " ", "Waiting on your answer to keep going"),
            nc_small(attention_colour, TextFit::Truncate));
      }
      const float below = ImGui::GetCursorScreenPos().y;
      ImGui::SetCursorScreenPos(ImVec2(right - button_w, row.y));
      out.answer = draw_dispatch_answer_button(ctx, attention_colour, slot, card).rect;
      // Takes the lower of message and button, so what follows the card does not overlap the
      // taller one.
      ImGui::SetCursorScreenPos(ImVec2(left, std::max(below, ImGui::GetCursorScreenPos().y)));
    }
  } else {
    // A card that is neither queued nor running shows its result: the wrapped summary if there is
    // one, then the counts if dispatch_has_counts reports them.
    if (!text::is_blank(card.summary)) {
      widgets::card_label(nc_safe(card.summary), nc_body(v.text_color(), TextFit::Wrap));
      nc_space(6);
    }
    if (chat_text::dispatch_has_counts(card)) {
      ui::Row row(ctx, ui::text_id("dispatch_counts"), ui::RowLayout::LeftToRight, 8);
      row.item([&] {
        widgets::card_label(
            nc_icon_text(ui::code_point(ui::Icon::File), " ", chat_text::counted_noun(card.files_changed, "file")),
            nc_small(v.weak_text_color()));
      });
      row.item([&] { widgets::card_label("+" + std::to_string(card.lines_added), nc_small(added_colour)); });
      row.item([&] { widgets::card_label("\u2212" + std::to_string(card.lines_removed), nc_small(removed_colour)); });
      // Commits are listed only when there are some, while the file and line counts appear even at
      // zero once the row is shown.
      if (card.commits > 0) {
        row.item([&] {
          widgets::card_label(
              nc_icon_text(ui::code_point(ui::Icon::GitCommit), " ", chat_text::counted_noun(card.commits, "commit")),
              nc_small(v.weak_text_color()));
        });
      }
      row.finish();
    }
  }
  ImGui::EndGroup();
  // Right after EndGroup the whole group counts as the last item, so these calls give the card's
  // bounds. Submitting anything in between would make them describe that item instead.
  out.card = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                      ImGui::GetItemRectMax().y};
  ImGui::PopID();
  return out;
}

}  // namespace vessarin::agent_panel::transcript
