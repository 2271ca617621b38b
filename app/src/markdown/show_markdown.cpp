/*
 * Draws prepared markdown with ImGui and turns link clicks into actions. The show functions start
 * the cache's frame, fetch the prepared text and pass it to render_markdown_blocks, which sends
 * each part to the viewer, the link-line layout, the code block or the table. A click on a file or
 * memory link is left as a pending value in the context's memory, where take_pending_link_values
 * collects it; other links go to the cache's opener. Pieces out of view keep their last height, so
 * scrolling stays steady without drawing them.
 */
#include "markdown/show_markdown.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "markdown/table.hpp"
#include "markdown/viewer.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::markdown {

namespace {

constexpr float kBlockSpace = 4;
// Taller code scrolls inside its own area instead of stretching the text around it.
constexpr float kCodeMaxHeight = 320;
constexpr float kChipMinWidth = 48;

float body_size() { return ImGui::GetFontSize(); }

ui::Color32 straight(ui::Color32 c) { return widgets::to_straight_alpha(c); }

// Items placed left to right, wrapping onto a new line when the next one
// would pass the right edge; each line as high as its tallest item.
class WrapRow {
 public:
  // The row starts at the current cursor and takes the width left there, so create it only once
  // the cursor stands where the line begins.
  WrapRow(float spacing_x, float spacing_y) : sx_(spacing_x), sy_(spacing_y) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    left_ = at.x;
    top_ = at.y;
    right_ = at.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    x_ = left_;
    y_ = top_;
  }
  // Puts the cursor where an item of `size` goes.
  void next(ImVec2 size) {
    // The first item of a line never wraps, even when it is wider than the row; otherwise it would
    // leave an empty line. With a width of 100 and spacing 4, an item of 60 puts x at 64; a
    // following item of 50 would end at 114, so it starts a new line.
    if (x_ > left_ && x_ + size.x > right_) {
      y_ += line_h_ + sy_;
      x_ = left_;
      line_h_ = 0;
    }
    ImGui::SetCursorScreenPos(ImVec2(x_, y_));
    ++count_;
    x_ += size.x + sx_;
    line_h_ = std::max(line_h_, size.y);
  }
  float available() const { return right_ - left_; }
  // Items placed so far: a stable id for the item just placed.
  int count() const { return count_; }
  // The items were placed by absolute position, so one dummy over the whole area leaves ImGui's
  // cursor below the last line. Without it the next widget would be placed after the last item
  // only, not below the tallest one.
  void finish() {
    ImGui::SetCursorScreenPos(ImVec2(left_, top_));
    ImGui::Dummy(ImVec2(right_ - left_, (y_ + line_h_) - top_));
  }

 private:
  float sx_, sy_;
  float left_ = 0, top_ = 0, right_ = 0;
  float x_ = 0, y_ = 0, line_h_ = 0;
  int count_ = 0;
};

// Places one unbreakable run of text. Its height comes from the body size even for monospace, so
// words of both kinds share a line height.
void word_label(WrapRow& row, std::string_view word, const ViewerStyle& style, ui::Color32 color,
                std::uint8_t flags) {
  Fragment f;
  // Monospace is drawn slightly smaller, rounded to half a pixel: a body size of 14 gives 13.3,
  // which becomes 13.5.
  f.size = (flags & kFragMono) ? std::round(style.body_size * 0.95f * 2) / 2 : style.body_size;
  f.text = std::string(word);
  f.w = text_width(word, (flags & kFragMono) ? ui::FontFamily::monospace() : ui::FontFamily::proportional(), f.size);
  f.h = std::ceil(style.body_size * 1.35f);
  f.color = color;
  f.flags = flags;
  row.next(ImVec2(f.w, f.h));
  const ImVec2 at_pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(f.w, f.h));
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (flags & kFragCodeBg) {
    // The background is drawn before the text, since later items in a draw list cover earlier
    // ones.
    list->AddRectFilled(ImVec2(at_pos.x - 1, at_pos.y + 1), ImVec2(at_pos.x + f.w + 1, at_pos.y + f.h - 1),
                        straight(style.code_bg).packed(), 2);
  }
  paint_fragment(list, at_pos, f);
}

// Splits at ASCII white space so that the row can wrap between words. A run of spaces counts as
// one break, and the gap drawn is the row's spacing, not the width of the spaces.
void words(WrapRow& row, std::string_view text, const ViewerStyle& style, ui::Color32 color, std::uint8_t flags) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text::is_ascii_white_space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !text::is_ascii_white_space(text[j])) ++j;
    if (j > i) word_label(row, text.substr(i, j - i), style, color, flags);
    i = j;
  }
}

// Draws a file or memory link as a small framed button. The caller passes only targets with one of
// those two schemes, which is why the click below needs just one test.
void link_chip(ui::Context& ctx, WrapRow& row, const view_model::Segment& seg, const ViewerStyle& style) {
  const bool dark = style.dark;
  const float small = widgets::small_text_size();
  ui::TextFormat format;
  format.size = small;
  format.color = style.link;
  const float avail = std::max(row.available(), kChipMinWidth);
  const float text_w = text_width(seg.text, ui::FontFamily::proportional(), small);
  // The 10 is the padding of 5 on both sides. A text 30 wide asks for 40 and gets the minimum of
  // 48; a text 200 wide in a row of 150 gets 150, and its label is cut to 140.
  const float w = std::max(kChipMinWidth, std::min(text_w + 10, avail));
  const std::string label = text_w + 10 > w ? ui::cut_to_width(seg.text, format, w - 10) : seg.text;
  const float h = std::ceil(small * 1.25f) + 2;
  row.next(ImVec2(w, h));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushID(seg.target.c_str());
  // The item count tells apart two links with the same target in one line; the same ID for both
  // would mix up their clicks.
  ImGui::PushID(row.count());
  const bool clicked = ImGui::InvisibleButton("chip", ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImGui::PopID();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + h);
  list->AddRectFilled(p, q, straight(ui::scale_color(style.link, dark ? 0.20f : 0.12f)).packed(), 4);
  list->AddRect(p, q, straight(style.link).packed(), 4, 0, 1);
  list->AddText(ui::font_for(ui::FontFamily::proportional(), small), small, ImVec2(p.x + 5, p.y + 1),
                straight(style.link).packed(), label.data(), label.data() + label.size());
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    list->AddRectFilled(p, q, straight(ui::scale_color(style.link, dark ? 0.32f : 0.20f)).packed(), 4);
    widgets::hover_tooltip(ctx, "md_chip_tip", view_model::chip_hover_text(seg.target));
  }
  if (clicked) {
    if (seg.target.rfind(view_model::kFileScheme, 0) == 0) {
      // Stored without its scheme. There is one slot per kind, so a later click replaces a value
      // not yet taken.
      ctx.memory().insert<std::string>(ui::text_id(kPendingFileKey), seg.target.substr(view_model::kFileScheme.size()));
    } else {
      ctx.memory().insert<std::string>(ui::text_id(kPendingMemKey), seg.target.substr(view_model::kMemScheme.size()));
    }
  }
}

void plain_link(ui::Context& ctx, MarkdownRenderCache& cache, WrapRow& row, const view_model::Segment& seg,
                const ViewerStyle& style) {
  const float w = text_width(seg.text, ui::FontFamily::proportional(), style.body_size);
  const float h = std::ceil(style.body_size * 1.35f);
  // ImGui asserts on an invisible button of zero width, which an empty link text would otherwise
  // produce.
  row.next(ImVec2(std::max(w, 1.0f), h));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushID(seg.target.c_str());
  ImGui::PushID(row.count());
  const bool clicked = ImGui::InvisibleButton("link", ImVec2(std::max(w, 1.0f), h));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImGui::PopID();
  Fragment f;
  f.size = style.body_size;
  f.text = seg.text;
  f.w = w;
  f.h = h;
  f.color = style.link;
  f.flags = kFragUnderline;
  paint_fragment(ImGui::GetWindowDrawList(), p, f);
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    widgets::hover_tooltip(ctx, "md_link_tip", seg.target);
  }
  if (clicked) cache.open_external(seg.target);
}

// Draws one viewer chunk and handles its clicks. The layout stays in the model, so an unchanged
// chunk is only painted.
void draw_viewer_piece(ui::Context& ctx, MarkdownRenderCache& cache, ViewerModel& model) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ViewerStyle style = viewer_style(ctx.visuals(), body_size());
  // Line breaks depend on the width, colours and sizes on the style; a change in either makes the
  // old layout useless.
  if (model.layout.width != width || !(model.layout.style == style)) {
    model.layout = layout_document(model.document, width, style);
  }
  const ViewerResponse r = paint_layout(ctx, model.layout);
  if (r.clicked_link >= 0) {
    const std::string& target = model.layout.links[static_cast<std::size_t>(r.clicked_link)].target;
    // A registered target only gets its flag set here. Handing it to the opener as well would
    // treat a private link as an ordinary one.
    if (!cache.mark_clicked(target)) cache.open_external(target);
  }
  // Taken right after painting, so a click becomes a pending value in the same frame.
  take_link_hook_clicks(ctx, cache);
}

}  // namespace

// The kind goes into the id beside the number, so code block 0 and table 0 of one text do not
// share an ID.
ui::WidgetId code_block_id(ui::WidgetId call_id, std::size_t k) {
  return ui::with_word(ui::with_word(call_id, "code"), std::to_string(k));
}

ui::WidgetId table_block_id(ui::WidgetId call_id, std::size_t k) {
  return ui::with_word(ui::with_word(call_id, "table"), std::to_string(k));
}

void show_markdown(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view text, ui::WidgetId id,
                   const view_model::PathIndex* path_index, std::uint64_t index_generation) {
  // Must precede prepare: the sweep may erase entries, and prepare stamps the entry with the frame
  // set here.
  cache.begin_use(static_cast<std::uint64_t>(ImGui::GetFrameCount()));
  PreparedText& prepared = cache.prepare(id, text, path_index, index_generation);
  // Keeps widgets of two shown texts apart, even when both contain the same links.
  ui::IdScope scope(id);
  render_markdown_blocks(ctx, cache, prepared, id);
}

void show_markdown_plain(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view text, ui::WidgetId id) {
  cache.begin_use(static_cast<std::uint64_t>(ImGui::GetFrameCount()));
  PreparedText& prepared = cache.prepare_plain(id, text);
  ui::IdScope scope(id);
  render_markdown_blocks(ctx, cache, prepared, id);
}

// Draws the parts from top to bottom and records the height of each piece. These heights belong to
// one width and are thrown away when the width changes.
void render_markdown_blocks(ui::Context& ctx, MarkdownRenderCache& cache, PreparedText& prepared, ui::WidgetId id) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // Draws one piece, or only reserves its last height while it is out of view.
  auto piece = [&](PreparedText::Part& part, std::size_t i, const std::function<void()>& draw) {
    const ImVec2 at_pos = ImGui::GetCursorScreenPos();
    float& height = part.heights[i];
    // Skipping needs a height measured at this very width; a new or resized piece is drawn once
    // even when out of view.
    if (part.drawn_width == width && height >= 0 &&
        !ImGui::IsRectVisible(at_pos, ImVec2(at_pos.x + width, at_pos.y + height))) {
      // ImGui adds the item spacing after the dummy, and the stored height already contains it.
      // With a spacing of 4 and a height of 50, a dummy of 46 moves the cursor by the same 50.
      ImGui::Dummy(ImVec2(width, std::max(height - spacing, 0.0f)));
      return;
    }
    draw();
    // Measured by how far the cursor moved, so it covers everything draw placed, including the
    // spacing after the last item.
    height = ImGui::GetCursorScreenPos().y - at_pos.y;
  };
  ImGui::PushItemWidth(width);
  for (PreparedText::Part& part : prepared.parts) {
    if (part.drawn_width != width) std::fill(part.heights.begin(), part.heights.end(), -1.0f);
    if (std::holds_alternative<view_model::ChunkBlock>(part.block)) {
      for (std::size_t i = 0; i < part.pieces.size(); ++i) {
        if (part.pieces[i].link_line) {
          piece(part, i, [&] { draw_link_line(ctx, cache, part.pieces[i].text); });
        } else {
          // Models carry their own stamp, brought up to the text's even when the piece is out of
          // view and not painted.
          part.models[i]->last_used = prepared.last_used;
          piece(part, i, [&] { draw_viewer_piece(ctx, cache, *part.models[i]); });
        }
      }
    } else if (const auto* code = std::get_if<view_model::CodeBlockPart>(&part.block)) {
      piece(part, 0, [&] { draw_code_block(ctx, *code, code_block_id(id, code->ordinal)); });
    } else if (const auto* table = std::get_if<view_model::TableBlock>(&part.block)) {
      piece(part, 0, [&] {
        draw_markdown_table(ctx, table->header, table->rows, table_block_id(id, table->ordinal), part.table.get());
      });
    }
    // Set after the pieces: until then the old width makes the test above fail, so all pieces are
    // drawn and measured at the new one.
    part.drawn_width = width;
  }
  ImGui::PopItemWidth();
}

// Lays out one line holding links, word by word, because chips and text must wrap together.
void draw_link_line(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view line) {
  const ViewerStyle style = viewer_style(ctx.visuals(), body_size());
  WrapRow row(4, 3);
  for (const view_model::Segment& seg : view_model::parse_inline_markdown(line)) {
    switch (seg.kind) {
      case view_model::SegmentKind::Text: words(row, seg.text, style, style.text, 0); break;
      case view_model::SegmentKind::Strong: words(row, seg.text, style, style.strong, kFragBold); break;
      case view_model::SegmentKind::Emphasis: words(row, seg.text, style, style.text, kFragItalic); break;
      // Inline code goes in whole, not word by word: its spaces are kept and its background has no
      // gaps, but it cannot wrap inside.
      case view_model::SegmentKind::Code: word_label(row, seg.text, style, style.text, kFragMono | kFragCodeBg); break;
      case view_model::SegmentKind::Link:
        if (seg.target.rfind(view_model::kFileScheme, 0) == 0 || seg.target.rfind(view_model::kMemScheme, 0) == 0) {
          link_chip(ctx, row, seg, style);
        } else {
          plain_link(ctx, cache, row, seg, style);
        }
        break;
    }
  }
  row.finish();
}

// Draws a framed block with a language label, a copy button and the code, which scrolls in both
// directions when it is too large.
void draw_code_block(ui::Context& ctx, const view_model::CodeBlockPart& code, ui::WidgetId block_id) {
  const ui::Visuals& v = ctx.visuals();
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The same string is measured, shown and copied, so the clipboard gets what the reader sees. It
  // must live until the text field below is done with it.
  const std::string body = view_model::code_copy_text(code.code);
  const float small = widgets::small_text_size();
  ui::Frame frame;
  frame.margins(ui::Margin{8, 8, 6, 6})
      .filled(straight(ui::scale_color(v.extreme_bg, 0.82f)))
      .stroked(v.noninteractive.bg_stroke)
      .rounded(4)
      .fixed_width(avail);
  frame.show([&] {
    const float inner = std::max(std::min(ImGui::GetContentRegionAvail().x, avail), 1.0f);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const std::string lang = code.lang.empty() ? std::string("code") : code.lang;
    ui::TextFormat lang_format;
    lang_format.size = small;
    // Leaves 80 for the copy button: an inner width of 300 gives the label 220. A very narrow
    // block still gets 10.
    const std::string lang_label = ui::cut_to_width(lang, lang_format, std::max(inner - 80, 10.0f));
    ImGui::GetWindowDrawList()->AddText(ui::font_for(ui::FontFamily::proportional(), small), small,
                                        ImVec2(top.x, top.y + 3), straight(v.weak_text_color()).packed(),
                                        lang_label.data(), lang_label.data() + lang_label.size());
    const std::string copy = ui::icon_text(ui::Icon::Copy) + " Copy";
    ImGui::PushFont(ui::font_for(ui::FontFamily::proportional(), small));
    const float bw = ui::measure_button(copy.c_str());
    // Placed from the right edge by its measured width, so the measuring must use the same font as
    // the button.
    ImGui::SetCursorScreenPos(ImVec2(top.x + inner - bw, top.y));
    // The buttons of all blocks have the same label; the block's id keeps their clicks apart.
    ImGui::PushID(static_cast<int>(block_id));
    if (ImGui::SmallButton(copy.c_str())) ImGui::SetClipboardText(body.c_str());
    ImGui::PopID();
    ImGui::PopFont();
    widgets::hover_tooltip(ctx, "code_copy_tip", "Copy code block");
    // The label was painted without taking up space, so the cursor is moved below whichever is
    // lower, the button or the label.
    ImGui::SetCursorScreenPos(ImVec2(top.x, std::max(ImGui::GetCursorScreenPos().y, top.y + small + 6)));
    ImGui::Dummy(ImVec2(inner, 4));
    widgets::card_separator(v, inner);
    ImGui::Dummy(ImVec2(inner, 4));
    ImFont* mono = ui::font_for(ui::FontFamily::monospace(), body_size());
    const ImVec2 size = mono->CalcTextSizeA(body_size(), FLT_MAX, 0, body.data(), body.data() + body.size());
    const float scrollbar = ImGui::GetStyle().ScrollbarSize;
    const bool wide = size.x > inner;
    // Wide code gets room for the horizontal bar, which would otherwise hide the last line. Code
    // 100 high takes 102, or 116 with a bar of 14; code 500 high stops at 320.
    const float height = std::min(kCodeMaxHeight, size.y + (wide ? scrollbar : 0) + 2);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::BeginChild(block_id, ImVec2(inner, std::max(height, 1.0f)), false,
                          ImGuiWindowFlags_HorizontalScrollbar)) {
      // A read-only text field as large as the code, so the code can be
      // selected and copied in part while this area does the scrolling.
      ImGui::PushFont(mono);
      ImGui::PushStyleColor(ImGuiCol_Text, straight(v.text_color()).packed());
      ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
      // The field is read-only, so ImGui does not write through the cast pointer. The size counts
      // the terminating zero.
      ImGui::InputTextMultiline("##code", const_cast<char*>(body.c_str()), body.size() + 1,
                                ImVec2(std::max(size.x + 4, inner), std::max(size.y, 1.0f)),
                                ImGuiInputTextFlags_ReadOnly);
      ImGui::PopStyleVar();
      ImGui::PopStyleColor(2);
      ImGui::PopFont();
    }
    // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  });
  ImGui::Dummy(ImVec2(0, kBlockSpace));
}

// Turns raised click flags into pending values. Each flag is lowered even if its target is not
// used, so an old click cannot fire in a later frame. With several raised at once, the first file
// and the first memory target in the map's sorted order win.
void take_link_hook_clicks(ui::Context& ctx, MarkdownRenderCache& cache) {
  std::optional<std::string> file;
  std::optional<std::string> memory;
  for (auto& [target, clicked] : cache.hooks()) {
    if (!clicked) continue;
    clicked = false;
    if (!file && target.rfind(view_model::kFileScheme, 0) == 0) file = target.substr(view_model::kFileScheme.size());
    else if (!memory && target.rfind(view_model::kMemScheme, 0) == 0) memory = target.substr(view_model::kMemScheme.size());
  }
  if (file) ctx.memory().insert<std::string>(ui::text_id(kPendingFileKey), *file);
  if (memory) ctx.memory().insert<std::string>(ui::text_id(kPendingMemKey), *memory);
}

void show_tool_markdown_body(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view text,
                             ui::WidgetId parent_id, const view_model::PathIndex* path_index, std::uint64_t index_generation) {
  // The cache sees only the cut text, so a text that grows past the limit is not parsed again as
  // long as its cut form stays the same.
  const std::string cut = chat_text::truncate_chars(text, kToolMarkdownChars);
  show_markdown(ctx, cache, cut, ui::with_word(parent_id, "md_body"), path_index, index_generation);
}

void show_delegate_report(ui::Context& ctx, MarkdownRenderCache& cache, std::string_view report,
                          ui::WidgetId parent_id, const view_model::PathIndex* path_index, std::uint64_t index_generation) {
  const std::string cut = chat_text::truncate_chars(report, kToolMarkdownChars);
  show_markdown(ctx, cache, cut, ui::with_word(parent_id, "delegate_md"), path_index, index_generation);
  // Counts the full report, since the cut one no longer shows that anything was dropped. A report
  // of exactly the limit gets no note.
  if (text::char_count(report) > kToolMarkdownChars) {
    Fragment f;
    f.size = widgets::small_text_size();
    f.text = "\xE2\x80\xA6 report truncated";
    f.w = text_width(f.text, ui::FontFamily::proportional(), f.size);
    f.h = std::ceil(f.size * 1.35f);
    f.color = ctx.visuals().weak_text_color();
    f.flags = kFragItalic;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(f.w, f.h));
    paint_fragment(ImGui::GetWindowDrawList(), p, f);
  }
}

// Reading also clears: a click is handed out once, and a second call finds nothing until the next
// click. The values are copied before the removal because get returns pointers into the memory.
PendingLinkValues take_pending_link_values(ui::Context& ctx) {
  PendingLinkValues out;
  ui::Memory& memory = ctx.memory();
  const ui::WidgetId file_id = ui::text_id(kPendingFileKey);
  const ui::WidgetId mem_id = ui::text_id(kPendingMemKey);
  if (const std::string* file = memory.get<std::string>(file_id)) out.file = *file;
  if (const std::string* mem = memory.get<std::string>(mem_id)) out.memory = *mem;
  memory.remove(file_id);
  memory.remove(mem_id);
  return out;
}

}  // namespace vessarin::markdown
