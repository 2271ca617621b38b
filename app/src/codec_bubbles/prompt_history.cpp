/*
 * Draws the prompt bubble with ImGui and reports clicks through out parameters instead of acting
 * on them. draw_composer_history is the entry point: it lays out the header and navigation, then
 * the card of the current prompt, then the clipped list of rows, and copies what those helpers
 * report into its own result. Index 0 is the newest prompt, so a step of -1 moves towards newer
 * ones. What lasts between frames here is the measured content height of a card, kept in the
 * context's memory under an id derived from the prompt.
 */
#include "codec_bubbles/prompt_history.hpp"

#include <imgui.h>

#include <algorithm>

#include "chat_view/transcript/attachment_strips.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::agent_panel::codec_bubbles {

namespace {

// Measures the text unwrapped, then splits the leftover space evenly on both axes. In a rect from
// x 0 to 28, text 14 wide starts at x 7.
void ph_text_centered(ImDrawList* dl, const ui::Rect& r, std::string_view s, float size, ui::Color32 color) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 ts = font->CalcTextSizeA(size, 1e9f, 0, s.data(), s.data() + s.size());
  dl->AddText(font, size, ImVec2((r.x0 + r.x1 - ts.x) / 2, (r.y0 + r.y1 - ts.y) / 2), color.packed(), s.data(),
              s.data() + s.size());
}

void ph_space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// A label cut to the width it is given (no wrap), drawn at `pos`.
void ph_clipped_text(ImDrawList* dl, ImVec2 pos, float width, std::string_view s, ui::Color32 color) {
  // A narrow card can leave no room, or a negative width, for the label; drawing stops here before
  // a reversed clip rectangle is built.
  if (width <= 1) return;
  // The clip reaches 2 pixels above and below the line, so glyph parts that overhang the font
  // height are not cut, while the right edge cuts exactly at the width.
  const ImVec4 clip(pos.x, pos.y - 2, pos.x + width, pos.y + ImGui::GetFontSize() + 2);
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, color.packed(), s.data(), s.data() + s.size(), 0, &clip);
}

}  // namespace

bool draw_history_icon_button(ui::Context& ctx, ui::Color32 accent, char32_t glyph, bool enabled,
                              std::string_view hover) {
  (void)ctx;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The navigation buttons share the label "history_icon", so the glyph is what keeps their ImGui
  // ids apart. Two buttons with the same glyph in one id scope would collide.
  ImGui::PushID(static_cast<int>(glyph));
  // The button is submitted even when disabled, which keeps the row's layout steady; the press is
  // masked by `enabled` at the return.
  const bool pressed = ImGui::InvisibleButton("history_icon", ImVec2(28, 26));
  ImGui::PopID();
  const bool hovered = enabled && ImGui::IsItemHovered();
  float fill = 0.06f, stroke = 0.28f, ink = 0.98f;
  // Disabled buttons keep their shape but dim all three strengths to 35 percent, so the ink goes
  // from 0.98 to about 0.34. Hover cannot apply here because `hovered` already includes `enabled`.
  if (!enabled) {
    fill *= 0.35f;
    stroke *= 0.35f;
    ink *= 0.35f;
  } else if (hovered) {
    fill = 0.16f;
    stroke = 0.6f;
  }
  const ui::Rect r{pos.x, pos.y, pos.x + 28, pos.y + 26};
  const ui::Painter painter = ui::Painter::window();
  painter.rect_filled(r, ui::CornerRadii::same(6), ui::scale_color(accent, fill));
  painter.rect_stroke(r, ui::CornerRadii::same(6), ui::Stroke{1, ui::scale_color(accent, stroke)});
  ph_text_centered(ImGui::GetWindowDrawList(), r, widgets::glyph_text(glyph), 14, ui::scale_color(accent, ink));
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    ui::tooltip(hover);
  }
  return enabled && pressed;
}

// Writes to `out` only on a click, so the caller must pass in a cleared HistoryNav. The widths and
// 4 pixel gaps used here must agree with the navigation width computed in draw_composer_history.
void draw_prompt_history_nav(ui::Context& ctx, ui::Color32 accent, std::size_t index, std::size_t count,
                             HistoryNav& out) {
  if (draw_history_icon_button(ctx, accent, ui::code_point(ui::Icon::X), true, "Hide prompts")) out.hide_clicked = true;
  if (count < 2) return;
  ImGui::SameLine(0, 4);
  if (draw_history_icon_button(ctx, accent, ui::code_point(ui::Icon::CaretRight), index != 0, "Newer prompt"))
    out.step = -1;
  ImGui::SameLine(0, 4);
  // Written as index + 1 < count rather than index < count - 1, so the unsigned subtraction cannot
  // wrap. With 3 prompts the button is enabled at index 0 and 1 and disabled at 2.
  if (draw_history_icon_button(ctx, accent, ui::code_point(ui::Icon::CaretLeft), index + 1 < count, "Older prompt"))
    out.step = 1;
}

// Needs a non-null item.entry and takes its width from the item width the caller has pushed. The
// prompt's text, images and documents go into a scrolling child, and the jump button sits below it
// so it stays reachable however long the prompt is.
bool draw_prompt_history_item(ui::Context& ctx, ui::Color32 accent, const HistoryItem& item, std::size_t count,
                              float fade, HistoryPreviews& previews) {
  const float width = std::max(1.0f, ImGui::CalcItemWidth());
  const sessions::TranscriptEntry& e = *item.entry;
  const float max_h = count < 2 ? 120.0f : 100.0f;
  // Each prompt keeps its own scroll position.
  const std::uint64_t identity = (static_cast<std::uint64_t>(item.ref.part) << 62) ^ item.ref.index;
  // The part number sits in the top two bits and the index below, so equal indexes in different
  // parts get different ids. Part 1 with index 5 gives 0x4000000000000005.
  const ui::WidgetId scroll_id = ui::pair_id("prompt_history_item", identity);
  // The height comes from the previous frame's measurement, since ImGui needs the child's size
  // before its content is laid out. A prompt seen for the first time starts at max_h and is
  // corrected at the end of this function.
  float& measured = ctx.memory().get_or_insert(ui::with_word(scroll_id, "height"), max_h);
  ImGui::PushID(static_cast<int>(scroll_id));
  ImGui::BeginChild("prompt_scroll", ImVec2(width, std::clamp(measured, 1.0f, max_h)), false);
  // Text never fades below 40 percent, even when the card behind it does. A fade of 0.2 still
  // gives k = 0.4, so the ink is (80, 96, 84, 102).
  const float k = std::max(0.4f, fade);
  bool shown = false;
  if (!text::is_blank(e.text)) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, width - 2 * ImGui::GetStyle().WindowPadding.x));
    const ui::Color32 ink = ui::Color32::rgba(static_cast<std::uint8_t>(200 * k), static_cast<std::uint8_t>(240 * k),
                                              static_cast<std::uint8_t>(212 * k), static_cast<std::uint8_t>(255 * k));
    ImGui::PushStyleColor(ImGuiCol_Text, ink.to_float());
    // A very long prompt is drawn in pieces so nothing reserves room for
    // all of it at once.
    constexpr std::size_t kPiece = 2048;
    std::string_view rest = e.text;
    while (!rest.empty()) {
      const std::size_t n = rest.size() > kPiece ? text::floor_char_boundary(rest, kPiece) : rest.size();
      // At least one byte is consumed per pass, so the loop ends even if the boundary search
      // returns 0. A text of 5000 single-byte characters is drawn as 2048, 2048 and 904.
      ImGui::TextUnformatted(rest.data(), rest.data() + std::max<std::size_t>(n, 1));
      rest.remove_prefix(std::max<std::size_t>(n, 1));
    }
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    shown = true;
  }
  if (!item.images.empty()) {
    if (shown) ph_space(6);
    transcript::ImageStripSlots slots;
    transcript::draw_image_strip(ctx, ui::with_word(scroll_id, "images"), item.images, false, slots);
    // Previews are written only when a strip asks for one, so a request already in `previews` is
    // not cleared by a frame without clicks.
    if (slots.open_larger) previews.image = std::move(slots.open_larger);
    shown = true;
  }
  if (!e.documents.empty()) {
    if (shown) ph_space(6);
    transcript::TextStripSlots slots;
    transcript::draw_text_attachment_strip(ctx, ui::with_word(scroll_id, "documents"), e.documents, false, slots);
    if (slots.preview) previews.document = std::make_pair(slots.preview->title, slots.preview->text);
  }
  // Must be read before EndChild, while the cursor still belongs to the child. The cursor position
  // includes the scroll offset, so scrolling does not change the measured height.
  const float content = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
  ImGui::EndChild();
  ImGui::PopID();
  // The half pixel tolerance keeps rounding noise from requesting repaints forever. The full
  // height is stored and clamped on use: content of 60 shrinks the child to 60, while 300 stays at
  // max_h and scrolls.
  if (std::abs(content - measured) > 0.5f) {
    measured = content;
    ctx.request_repaint("prompt card measured");
  }
  ph_space(6);
  const std::string label = ui::icon_text(ui::Icon::ArrowSquareDown) + " Show in chat log";
  ImGui::PushStyleColor(ImGuiCol_Text, ui::scale_color(accent, 0.92f).to_float());
  ImGui::PushStyleColor(ImGuiCol_Button, ui::scale_color(accent, 0.1f).to_float());
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::scale_color(accent, 0.18f).to_float());
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::scale_color(accent, 0.24f).to_float());
  ImGui::PushStyleColor(ImGuiCol_Border, ui::scale_color(accent, 0.4f).to_float());
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  const float h = std::max(24.0f, ImGui::GetFrameHeight());
  const bool jump = ImGui::Button(label.c_str(), ImVec2(0, h));
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    ui::tooltip("Jump to this prompt in the chat transcript");
  }
  // The counts must match the two style variables and five colours pushed above, or the styling
  // leaks into later widgets.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(5);
  return jump;
}

// Draws without checking `last` against the prompt count, so the caller's range must be valid for
// `row`. Results accumulate in `out`, which lets several clipper steps share one HistoryRowsOut.
void draw_prompt_history_rows(ui::Context& ctx, ui::Color32 accent, std::size_t first, std::size_t last,
                              std::size_t index, const std::function<HistoryRowInfo(std::size_t)>& row,
                              HistoryRowsOut& out) {
  (void)ctx;
  const ui::Painter painter = ui::Painter::window();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (std::size_t r = first; r < last; ++r) {
    const HistoryRowInfo info = row(r);
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(r));
    const bool clicked = ImGui::InvisibleButton("history_row", ImVec2(width, kHistoryRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    // ImGui reports the double click on the second press, while the invisible button reports a
    // click on release. A double click therefore selects first and then opens.
    const bool twice = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    ImGui::PopID();
    const bool selected = r == index;
    const ui::Rect rr{pos.x, pos.y, pos.x + width, pos.y + kHistoryRowHeight};
    if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
    if (hovered || selected) {
      painter.rect_filled(rr, ui::CornerRadii::same(4), ui::scale_color(accent, selected ? 0.14f : 0.08f));
    }
    if (selected) {
      painter.rect_filled(ui::Rect{rr.x0, rr.y0 + 3, rr.x0 + 2.5f, rr.y1 - 3}, ui::CornerRadii::same(1), accent);
    }
    const float ty = pos.y + (kHistoryRowHeight - ImGui::GetFontSize()) / 2;
    // Row numbers count from the newest prompt: row 0 reads "Latest" and row 1 reads "2".
    const std::string label = r == 0 ? std::string("Latest") : std::to_string(r + 1);
    // The label column spans 8 to 52 pixels from the left edge, which leaves a 4 pixel gap before
    // the preview at 56.
    ph_clipped_text(dl, ImVec2(rr.x0 + 8, ty), 44, label, ui::scale_color(accent, selected ? 0.95f : 0.55f));
    const bool marked = info.images > 0 || info.documents > 0;
    // Marked rows reserve room for the glyph box, which starts 19 pixels from the right edge, plus
    // a 3 pixel gap. In a row 300 wide the preview gets 222 pixels, or 238 without a marker.
    const float right = rr.x1 - (marked ? 22.0f : 6.0f);
    ph_clipped_text(dl, ImVec2(rr.x0 + 56, ty), right - (rr.x0 + 56),
                    history_row_preview(info.text, info.images, info.documents),
                    ui::scale_color(accent, selected ? 0.95f : 0.72f));
    // One marker is drawn at most, and images win over documents when a prompt has both.
    if (marked) {
      const float cx = rr.x1 - 12, cy = (rr.y0 + rr.y1) / 2;
      ph_text_centered(
          dl, ui::Rect{cx - 7, cy - 7, cx + 7, cy + 7},
          widgets::glyph_text(info.images > 0 ? ui::code_point(ui::Icon::Image) : ui::code_point(ui::Icon::FileText)),
          12, ui::scale_color(accent, 0.7f));
    }
    if (clicked) out.selected = r;
    if (twice) {
      out.selected = r;
      out.opened = r;
    }
  }
}

void draw_history_header(std::string_view title, const std::optional<std::string>& subtitle, ui::Color32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::scale_color(color, 0.9f).to_float());
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopStyleColor();
  if (subtitle) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::scale_color(color, 0.55f).to_float());
    ImGui::TextUnformatted(subtitle->c_str());
    ImGui::PopStyleColor();
  }
}

void draw_composer_history(ui::Context& ctx, const ComposerHistoryIn& in, ComposerHistoryOut& out) {
  const float width = std::max(1.0f, in.width);
  const std::size_t count = in.prompts.size();
  // Leaves `out` untouched when there are no prompts, and makes count - 1 below free of
  // wraparound.
  if (count == 0) return;
  // A stale index is pulled back to the oldest prompt: index 9 with 4 prompts becomes 3.
  const std::size_t index = std::min(in.index, count - 1);
  // The header with its titles on the left and the navigation on the right.
  ImGui::PushID("history_header_region");
  const float header_h = in.titles.subtitle ? 2 * ImGui::GetTextLineHeightWithSpacing() : 26.0f;
  // Three 28 pixel buttons and two 4 pixel gaps make 92; a lone prompt has just the hide button.
  const float nav_w = count < 2 ? 28.0f : 28.0f * 3 + 8;
  ImGui::BeginChild("titles", ImVec2(std::max(1.0f, width - nav_w - 6), std::max(26.0f, header_h)), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  draw_history_header(in.titles.title, in.titles.subtitle, in.accent);
  ImGui::EndChild();
  ImGui::SameLine(0, 6);
  ImGui::BeginChild("nav", ImVec2(nav_w, 26), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  HistoryNav nav;
  draw_prompt_history_nav(ctx, in.accent, index, count, nav);
  ImGui::EndChild();
  ImGui::PopID();
  if (nav.hide_clicked) out.close = true;
  if (nav.step != 0) out.step = nav.step;

  // The shown prompt in its card.
  ph_space(5);
  const sessions::TranscriptEntry* entry = prompt_entry(in.prompts[index], in.live, in.earlier);
  if (entry) {
    const ui::Painter painter = ui::Painter::window();
    // The card's height is known only after its content is laid out, yet its background must lie
    // behind it. A slot is reserved in the draw order here and filled once `bottom` is known.
    const ui::Placeholder behind = painter.placeholder();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::PushID("history_item_region");
    ImGui::SetCursorScreenPos(ImVec2(top.x + 9, top.y + 7));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width - 18);
    // A zero-height item stretches the group to the full inner width, even when the prompt is
    // short.
    ImGui::Dummy(ImVec2(std::max(1.0f, width - 18), 0));
    HistoryItem item{in.prompts[index], entry, in.images};
    if (draw_prompt_history_item(ctx, in.accent, item, count, in.fade, out.previews)) out.reveal = in.prompts[index];
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopID();
    // EndGroup made the whole group the last item, so its rectangle gives the content's bottom. No
    // other item may be submitted in between.
    const float bottom = ImGui::GetItemRectMax().y + 7;
    const ui::Rect card{top.x, top.y, top.x + width, bottom};
    const float e = std::clamp(in.fade, 0.0f, 1.0f);
    painter.fill_placeholder(behind, [&] {
      // The shadow keeps a floor of 0.15 before scaling, so it remains faintly visible at fade 0,
      // when the fill is gone.
      painter.shadow(card, ui::CornerRadii::same(7),
                     ui::Shadow{ImVec2(0, 2), 10, 0, ui::scale_color(in.accent, std::max(0.15f, e) * 0.35f)});
      painter.rect_filled(card, ui::CornerRadii::same(7), ui::scale_color(in.accent, 0.24f * e));
    });
    // Moves the cursor to the card's lower edge. The empty item then makes ImGui count the padded
    // area towards the window's content size.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
  }

  if (count < 2) return;
  ph_space(7);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::scale_color(in.accent, 0.7f).to_float());
  ImGui::TextUnformatted("Earlier");
  ImGui::PopStyleColor();
  ph_space(3);
  ImGui::BeginChild("history_earlier_rows", ImVec2(width, history_list_height(count)), false);
  // The clipper computes positions from a fixed row height, so item spacing must be zero or the
  // rows drift from their computed places.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  HistoryRowsOut rows;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(INT32_MAX))), kHistoryRowHeight);
  // Called for the rows the clipper shows, so previews of hidden rows cost nothing. The text is a
  // view into the entry, and a reference without an entry yields an empty row instead of shifting
  // the ones after it.
  const auto info = [&](std::size_t r) -> HistoryRowInfo {
    const sessions::TranscriptEntry* e = prompt_entry(in.prompts[r], in.live, in.earlier);
    if (!e) return {};
    return {e->text, e->images.size(), e->documents.size()};
  };
  while (clipper.Step()) {
    draw_prompt_history_rows(ctx, in.accent, static_cast<std::size_t>(clipper.DisplayStart),
                             static_cast<std::size_t>(clipper.DisplayEnd), index, info, rows);
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  if (rows.selected) out.jump = rows.selected;
  // A double click also sets `selected`, so both jump and reveal are reported in that frame.
  if (rows.opened && *rows.opened < count) out.reveal = in.prompts[*rows.opened];
}

}  // namespace vessarin::agent_panel::codec_bubbles
