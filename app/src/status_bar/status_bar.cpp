/*
 * Draws the status bar as one row: a left group laid out from the left edge, then a right group
 * measured first and placed inwards from the right edge until it would meet the left one. Each
 * item reserves its space through one shared helper, which reports hover, click and rectangle, and
 * is then painted by hand into that rectangle. Vertical placement is read from the cursor, so the
 * cursor has to be back at the top of the bar before each item. Clicks are not acted on here; they
 * are handed back in the result.
 */
#include "status_bar/status_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "extension_widgets/widget_lookups.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::status_bar {

namespace {

constexpr float kSpacing = 8;
constexpr float kChipHeight = 18;
constexpr float kChipText = 12;
constexpr float kLabelText = 11.5f;

// Gives the width on one unwrapped line. A missing font or empty text measures 0, matching the
// text painter, which draws nothing in those cases.
float text_width(ImFont* font, float size, std::string_view text) {
  if (font == nullptr || text.empty()) return 0;
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

void paint_text(ImFont* font, float size, ImVec2 left_centre, ui::Color32 colour, std::string_view text) {
  if (font == nullptr || text.empty()) return;
  // The point given is the middle of the text's left edge. The top is rounded to a whole pixel:
  // centre 11 and size 11.5 give 5.25, painted at 5.
  ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(left_centre.x, std::round(left_centre.y - size / 2)),
                                      colour.packed(), text.data(), text.data() + text.size());
}

// The vertical centre of the row the bar draws on.
float row_centre() {
  // Reads the current cursor, so calling this after an item without moving the cursor back would
  // give the centre of the next line.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A region lower than a chip still counts as one chip high.
  const float height = std::max(ImGui::GetContentRegionAvail().y, kChipHeight);
  return at.y + height / 2;
}

// Every item of the bar takes its space here. Only clickable ones become ImGui buttons; a dummy
// has no id, so the id is unused for the rest.
ChipResponse place(const char* id, ImVec2 top_left, ImVec2 size, bool clickable) {
  ImGui::SetCursorScreenPos(top_left);
  ChipResponse r;
  if (clickable) {
    r.clicked = ImGui::InvisibleButton(id, size);
  } else {
    ImGui::Dummy(size);
  }
  // Refers to the item just submitted, so it must be asked before another one is added. It works
  // for a dummy too, which is how plain labels get their tips.
  r.hovered = ImGui::IsItemHovered();
  r.rect = ui::Rect{top_left.x, top_left.y, top_left.x + size.x, top_left.y + size.y};
  if (clickable && r.hovered) ui::set_cursor(ui::Cursor::PointingHand);
  return r;
}

// Text, Weak and Dim follow the bar's or the theme's colours, while the other tones are fixed. Dim
// is the bar's own text colour scaled by 0.7.
ui::Color32 tone_colour(Tone tone, ui::Color32 text, const ui::Visuals& visuals) {
  switch (tone) {
    case Tone::Text:
      return text;
    case Tone::Weak:
      return visuals.weak_text_color();
    case Tone::Dim:
      return ui::scale_color(text, 0.7f);
    case Tone::Red:
      return kRed;
    case Tone::Amber:
      return kAmber;
    case Tone::Green:
      return kGreen;
    case Tone::Cyan:
      return kCyan;
  }
  // Reached only by a value outside the enumerators.
  return text;
}

}  // namespace

// Screen y grows downwards, so cy + 3.5 is near the bottom. Branch and the arrows use fixed
// offsets from the centre and do not grow with the box; the outlines of Phone and Warning follow
// its edges.
void paint_status_glyph(const ui::Painter& painter, const ui::Rect& box, StatusGlyph glyph, ui::Color32 colour) {
  const float cx = (box.x0 + box.x1) / 2;
  const float cy = (box.y0 + box.y1) / 2;
  const ui::Stroke s{kGlyphLineWidth, colour};
  switch (glyph) {
    case StatusGlyph::Branch:
      painter.line({cx - 4, cy + 3.5f}, {cx - 4, cy - 3.5f}, s);
      painter.line({cx - 4, cy - 1}, {cx + 4, cy - 3.5f}, s);
      painter.circle_stroke({cx - 4, cy + 3.5f}, 2, s);
      painter.circle_stroke({cx - 4, cy - 4}, 2, s);
      painter.circle_stroke({cx + 4, cy - 3.5f}, 2, s);
      break;
    case StatusGlyph::Phone:
      painter.rect_stroke(ui::Rect{box.x0 + 2, box.y0 + 2, box.x1 - 2, box.y1 - 2}, ui::CornerRadii::same(2), s);
      painter.circle_filled({cx, cy + 4}, 0.7f, colour);
      break;
    case StatusGlyph::Warning: {
      // The triangle's corners: the top, the bottom right and the bottom left.
      const ImVec2 points[] = {{cx, box.y0 + 1.5f}, {box.x1 - 1, box.y1 - 1.5f}, {box.x0 + 1, box.y1 - 1.5f}};
      painter.polyline(points, s, true);
      painter.line({cx, cy - 2.5f}, {cx, cy + 2}, s);
      painter.circle_filled({cx, cy + 4.2f}, 0.9f, colour);
      break;
    }
    case StatusGlyph::ArrowDown:
      painter.line({cx, cy - 4}, {cx, cy + 4}, s);
      painter.line({cx - 3, cy + 1}, {cx, cy + 4}, s);
      painter.line({cx + 3, cy + 1}, {cx, cy + 4}, s);
      break;
    case StatusGlyph::ArrowUp:
      painter.line({cx, cy + 4}, {cx, cy - 4}, s);
      painter.line({cx - 3, cy - 1}, {cx, cy - 4}, s);
      painter.line({cx + 3, cy - 1}, {cx, cy - 4}, s);
      break;
  }
}

ChipResponse status_chip(ui::Context& ctx, const char* id, StatusGlyph glyph, std::string_view text,
                         ui::Color32 colour, bool clickable, bool highlight) {
  ImFont* font = ui::proportional_font(kChipText);
  const float yc = row_centre();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The 18 is the 14 wide glyph box plus a gap of 4, so a text 40 wide makes a chip of 58. The
  // right group's measuring adds the same 18.
  const ImVec2 size(text_width(font, kChipText, text) + 18, kChipHeight);
  const ChipResponse r = place(id, ImVec2(at.x, yc - kChipHeight / 2), size, clickable);
  const ui::Painter painter = ui::Painter::window();
  // Hover is known only once the item is placed, and the fill has to be painted before glyph and
  // text to lie behind them. It reaches 2 beyond each side, but the returned rectangle stays as it
  // was, so neighbours do not shift on hover.
  if (highlight && r.hovered) {
    const ui::Rect grown{r.rect.x0 - 2, r.rect.y0 - 1, r.rect.x1 + 2, r.rect.y1 + 1};
    painter.rect_filled(grown, ui::CornerRadii::same(3), ui::scale_color(ctx.visuals().selection_bg, 0.35f));
    ui::set_cursor(ui::Cursor::PointingHand);
  }
  paint_status_glyph(painter, ui::Rect{r.rect.x0, yc - 7, r.rect.x0 + 14, yc + 7}, glyph, colour);
  paint_text(font, kChipText, ImVec2(r.rect.x0 + 18, yc), colour, text);
  return r;
}

ChipResponse status_label(ui::Context& ctx, const char* id, std::string_view text, ui::Color32 colour,
                          bool clickable, float size) {
  (void)ctx;
  ImFont* font = ui::proportional_font(size);
  const float yc = row_centre();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The box grows with large text but is never lower than a chip: size 11.5 gives 15.5 and is
  // raised to 18, size 20 gives 24.
  const ImVec2 box(text_width(font, size, text), std::max(size + 4, kChipHeight));
  const ChipResponse r = place(id, ImVec2(at.x, yc - box.y / 2), box, clickable);
  paint_text(font, size, ImVec2(r.rect.x0, yc), colour, text);
  return r;
}

namespace {

// One item of the right group, measured before it is placed.
struct RightItem {
  // Names the ImGui item and, behind a prefix, its tooltip, so it must be unique on the bar.
  const char* id;
  std::string text;
  ui::Color32 colour;
  // Not owned: it views literals or text held by the bar's content, which has to last until the
  // item is drawn.
  std::string_view hover;
  bool chip = false;  // the phone chip; else a label
  bool clickable = false;
  // Used for labels only; a chip has its own fixed text size.
  float size = kLabelText;
  // None means a click on the item is not reported.
  StatusClick click = StatusClick::None;
  bool wrapped_tip = false;  // the language server's explanation
};

// Must agree with the widths that the chip and label functions reserve, because the right group is
// positioned from this value before anything is drawn. A difference would make items overlap or
// leave gaps.
float item_width(const RightItem& item) {
  const float size = item.chip ? kChipText : item.size;
  return text_width(ui::proportional_font(size), size, item.text) + (item.chip ? 18.0f : 0.0f);
}

void show_tip(ui::Context& ctx, const char* id, bool hovered, std::string_view text) {
  if (!text.empty()) widgets::tooltip_while(ctx, std::string("status_tip_") + id, hovered, text);
}

void draw_ahead_behind(ui::Context& ctx, const ScmRecord& scm, ui::Color32 colour) {
  ImFont* font = ui::proportional_font(kChipText);
  const std::string behind = std::to_string(scm.behind);
  const std::string ahead = std::to_string(scm.ahead);
  const float wb = text_width(font, kChipText, behind);
  const float wa = text_width(font, kChipText, ahead);
  const float yc = row_centre();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The 38 adds up the fixed parts: 15 before the first number, 8 between the halves and 15 before
  // the second. With both numbers 7 wide the second arrow starts at 30, its number at 45, and the
  // item ends at 52.
  const ChipResponse r = place("status_ahead_behind", ImVec2(at.x, yc - kChipHeight / 2),
                               ImVec2(wb + wa + 38, kChipHeight), false);
  const ui::Painter painter = ui::Painter::window();
  const float x0 = r.rect.x0;
  paint_status_glyph(painter, ui::Rect{x0, yc - 6, x0 + 12, yc + 6}, StatusGlyph::ArrowDown, colour);
  paint_text(font, kChipText, ImVec2(x0 + 15, yc), colour, behind);
  const float up = x0 + 15 + wb + 8;
  paint_status_glyph(painter, ui::Rect{up, yc - 6, up + 12, yc + 6}, StatusGlyph::ArrowUp, colour);
  paint_text(font, kChipText, ImVec2(up + 12 + 3, yc), colour, ahead);
  show_tip(ctx, "ahead_behind", r.hovered, "Ahead / behind upstream");
}

void draw_spinner(ui::Context& ctx, ui::Color32 colour) {
  const float yc = row_centre();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The width is fixed at 132, and the caller moves on by the same number, so the two must change
  // together.
  const ChipResponse r = place("status_preparing", ImVec2(at.x, yc - kChipHeight / 2), ImVec2(132, kChipHeight), false);
  const ui::Painter painter = ui::Painter::window();
  const float x0 = r.rect.x0;
  painter.circle_stroke({x0 + 7, yc}, 4, ui::Stroke{1, ui::scale_color(colour, 0.45f)});
  const double two_pi = 2 * std::numbers::pi;
  // The dot turns at 5 radians a second, one round in about 1.26 seconds. The angle is wrapped
  // while still a double, so the later narrowing to float loses no smoothness as the time grows.
  double theta = std::fmod(ctx.time() * 5, two_pi);
  // fmod keeps the sign of its first argument, so a negative time would give a negative angle.
  if (theta < 0) theta += two_pi;
  painter.circle_filled({x0 + 7 + 4 * static_cast<float>(std::cos(theta)), yc + 4 * static_cast<float>(std::sin(theta))},
                        1.6f, colour);
  paint_text(ui::proportional_font(11), 11, ImVec2(x0 + 17, yc), colour, "Preparing project...");
  show_tip(ctx, "preparing", r.hovered, "Vessarin is preparing this project in the background.");
  // Keeps the dot moving while there is no input. At 120 ms a step, one round takes about ten
  // steps.
  ctx.request_repaint_after(std::chrono::milliseconds(120), "status.preparing");
}

void draw_extension_item(ui::Context& ctx, const ExtensionStatusItem& item, std::size_t index, ui::Color32 colour,
                         StatusBarResult& result) {
  ImFont* font = ui::proportional_font(kLabelText);
  const char32_t glyph = extension_widgets::named_icon_glyph(item.icon);
  // The label font may lack the icon's glyph, so a font that goes with that glyph is looked up
  // separately.
  ImFont* icon_font = ui::font_with_glyph(font, glyph, kLabelText);
  // The icon's column is 13.5 wide whatever the glyph measures, so the texts start evenly.
  const float icon_w = kLabelText + 2;
  const float yc = row_centre();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Built from the position rather than the text, so two items with the same text keep separate
  // ids.
  const std::string id = "status_ext_" + std::to_string(index);
  const float w = icon_w + text_width(font, kLabelText, " ") + text_width(font, kLabelText, item.text);
  const ChipResponse r = place(id.c_str(), ImVec2(at.x, yc - kChipHeight / 2), ImVec2(w, kChipHeight), true);
  ui::Painter::window().paint_icon_glyph(ImVec2(r.rect.x0, yc), ui::Align2::left_center(), glyph, icon_font,
                                         kLabelText, colour);
  paint_text(font, kLabelText, ImVec2(r.rect.x0 + icon_w + text_width(font, kLabelText, " "), yc), colour,
             item.text);
  show_tip(ctx, id.c_str(), r.hovered, item.extension_name + "  \u00b7  click to open");
  if (r.clicked) {
    result.click = StatusClick::Extension;
    // An index into the content's items, meaningful only together with the Extension click.
    result.extension = index;
  }
}

// Moves the cursor to x on the bar's row (after an item, spacing included).
void next_at(float x, float top) { ImGui::SetCursorScreenPos(ImVec2(x, top)); }

}  // namespace

void request_clock_repaint(ui::Context& ctx, std::time_t now, bool focused) {
  // A window without focus asks for no clock repaint, so its clock changes only when something
  // else causes a frame.
  if (focused) ctx.request_repaint_after(std::chrono::seconds(seconds_to_next_minute(now)), "status.clock");
}

StatusBarResult draw_status_bar(ui::Context& ctx, const StatusBarContent& content) {
  StatusBarResult result;
  const ui::Color32 colour = content.inputs.text_colour;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float right_edge = origin.x + avail.x;
  float x = origin.x + kSpacing;
  // ImGui moves the cursor to the next line after an item. This puts it back on the bar's row, one
  // spacing past the item's right edge.
  auto advance = [&](const ChipResponse& r) {
    x = r.rect.x1 + kSpacing;
    next_at(x, origin.y);
  };
  next_at(x, origin.y);

  // ---- left group ----
  const std::optional<ScmRecord>& scm = content.inputs.scm;
  const bool valid = scm && scm->valid;
  // A missing or invalid record reads "No repo", while a valid one without a branch reads
  // "detached".
  const std::string branch = valid ? scm->branch.value_or("detached") : "No repo";
  const ChipResponse branch_chip = status_chip(ctx, "status_branch", StatusGlyph::Branch, branch, colour, true, true);
  show_tip(ctx, "branch", branch_chip.hovered, "Show Source Control");
  if (branch_chip.clicked) result.click = StatusClick::Branch;
  advance(branch_chip);
  if (content.preparing) {
    draw_spinner(ctx, colour);
    // The spinner returns no rectangle, so its fixed width is added by hand.
    x += 132 + kSpacing;
    next_at(x, origin.y);
  }
  if (valid) {
    if (scm->changed != 0) {
      const ChipResponse changed = status_chip(ctx, "status_changed", StatusGlyph::Warning,
                                               std::to_string(scm->changed), colour, false, false);
      show_tip(ctx, "changed", changed.hovered, "Changed files");
      advance(changed);
    }
    if (scm->ahead != 0 || scm->behind != 0) {
      draw_ahead_behind(ctx, *scm, colour);
      // Painting by hand adds no ImGui items, so the last item is still the one reserved for the
      // two counts.
      x = ImGui::GetItemRectMax().x + kSpacing;
      next_at(x, origin.y);
    }
  }
  for (std::size_t i = 0; i < content.items.size(); ++i) {
    draw_extension_item(ctx, content.items[i], i, colour, result);
    x = ImGui::GetItemRectMax().x + kSpacing;
    next_at(x, origin.y);
  }
  // Includes the trailing spacing, so a right item that just fits still stands 8 away from the
  // left group.
  result.left_end = x;

  // ---- right group, from the right edge inwards ----
  std::vector<RightItem> right;
  // The order of this list is also the priority: the first entry sits at the far right, and the
  // last ones are the first to go when the bar is narrow. The clock therefore outlasts everything
  // else, and the phone chip is dropped first.
  right.push_back({"status_clock", content.clock, colour, content.clock_hover});
  {
    RightItem readout{"status_perf", content.readout.text,
                      tone_colour(content.readout.tone, colour, ctx.visuals()),
                      "Toggle performance overlay (FPS, frame time, hot spans)"};
    readout.clickable = true;
    // Uses the current ImGui font size instead of the label size; measuring and drawing both read
    // it from the item.
    readout.size = ImGui::GetFontSize();
    readout.click = StatusClick::Readout;
    right.push_back(std::move(readout));
  }
  // With no caret record the language, server, position and unsaved entries are all absent.
  if (const std::optional<CaretRecord>& caret = content.inputs.caret) {
    RightItem language{"status_language", caret->language, colour, "Language mode"};
    language.clickable = true;
    right.push_back(std::move(language));
    if (caret->lsp) {
      const lsp::LspStatusSummary& lsp = *caret->lsp;
      // Being disabled wins over being installed: a disabled server is dim either way, an enabled
      // one is cyan when installed and amber when not.
      const Tone tone = !lsp.enabled ? Tone::Dim : lsp.installed ? Tone::Cyan : Tone::Amber;
      RightItem server{"status_lsp", "LSP \u00b7 " + lsp.summary, tone_colour(tone, colour, ctx.visuals()), lsp.hint};
      server.wrapped_tip = true;
      right.push_back(std::move(server));
    }
    right.push_back({"status_caret",
                     "Ln " + std::to_string(caret->line) + ", Col " + std::to_string(caret->column), colour,
                     "Cursor position"});
    if (caret->carets > 1) {
      right.push_back({"status_carets", std::to_string(caret->carets) + " carets", colour, "Active carets"});
    }
    if (caret->dirty) {
      RightItem unsaved{"status_unsaved", "Unsaved", colour, "Current file has unsaved changes"};
      unsaved.clickable = true;
      right.push_back(std::move(unsaved));
    }
  }
  {
    RightItem phone{"status_phone", std::string(content.phone.label),
                    tone_colour(content.phone.tone, colour, ctx.visuals()), content.phone.hover};
    phone.chip = true;
    phone.clickable = true;
    phone.click = StatusClick::Phone;
    right.push_back(std::move(phone));
  }
  // Holds the right limit for the next item. From an edge at 1000 it starts at 992; a clock 60
  // wide is drawn at 932, and the next item must end at 924.
  float rx = right_edge - kSpacing;
  for (const RightItem& item : right) {
    // The first item that does not fit ends the group, even if a later, narrower one would still
    // fit, so the order never has gaps.
    const float w = item_width(item);
    // What finds no room beside the left group is left out.
    if (rx - w < result.left_end) break;
    rx -= w;
    next_at(rx, origin.y);
    const ChipResponse r = item.chip ? status_chip(ctx, item.id, StatusGlyph::Phone, item.text, item.colour,
                                                   item.clickable, true)
                                     : status_label(ctx, item.id, item.text, item.colour, item.clickable, item.size);
    if (item.wrapped_tip) {
      if (r.hovered && !item.hover.empty()) {
        ImGui::BeginTooltip();
        widgets::draw_text_tooltip(ctx, item.hover);
        ImGui::EndTooltip();
      }
    } else {
      show_tip(ctx, item.id, r.hovered, item.hover);
    }
    if (r.clicked && item.click != StatusClick::None) result.click = item.click;
    // Counts the items really drawn, not those prepared.
    ++result.right_items;
    rx -= kSpacing;
  }
  // What follows on the bar (the agent panel's status line) goes after the left group.
  next_at(result.left_end - kSpacing, origin.y);
  // This zero-width item gives the row its full height whatever was drawn, and ends the bar on an
  // item at the left group's end, so that a SameLine call afterwards continues from there.
  ImGui::Dummy(ImVec2(0, std::max(avail.y, kChipHeight)));
  return result;
}

}  // namespace vessarin::app::status_bar
