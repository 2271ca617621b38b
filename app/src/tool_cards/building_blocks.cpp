/*
 * Draws the pieces that cards are assembled from: file links, code rows, section headings and
 * recalled memories. Text is first split into views by small parsers, then measured and painted at
 * explicit positions. Where parts are placed by hand, an ImGui item or group covers them so that
 * the layout advances past them. File links also keep state between frames: a failed click is
 * stored in the context's memory under an id made from the path, while a good one goes out through
 * the card slots.
 */
#include "tool_cards/building_blocks.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::tool_cards {

namespace {

ui::TextFormat link_mono_small(ui::Color32 colour) {
  ui::TextFormat f;
  f.size = card_small_size();
  f.family = ui::FontFamily::monospace();
  f.color = paint_colour(colour);
  return f;
}

// Lays out a single row that may be cut inside a word. The input is capped at 4096 bytes, so a
// huge string is not measured in full just to show its start.
ui::Galley link_one_row(std::string_view text, const ui::TextFormat& f, float width) {
  ui::LayoutOptions o;
  o.wrap_width = std::max(width, 1.0f);
  o.max_rows = 1;
  o.break_anywhere = true;
  return ui::layout_text(text.substr(0, std::min<std::size_t>(text.size(), 4096)), f, o);
}

bool link_is_absolute(std::string_view path) {
  // The cast matters for isalpha below, which is undefined for negative char values.
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  // A drive path written by a tool that ran elsewhere ("C:\..."): absolute too.
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

}  // namespace

// "src/ui/a.cpp" splits after index 6 into "src/ui/" and "a.cpp". A path without a separator is
// all name, and one that ends in a separator has an empty name.
FileLinkParts split_file_link(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {{}, path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

void draw_file_link(ui::Context& ctx, std::string_view path, CardSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const FileLinkParts parts = split_file_link(path);
  // The path is part of the id, so each path remembers its own failure within the current ImGui id
  // scope.
  const ui::WidgetId fail_id = ui::with_word(ImGui::GetID("file_link_fail"), path);
  const std::string* remembered = ctx.memory().get<std::string>(fail_id);
  // A copy, because the click handling below may replace or remove the stored string while this
  // frame still needs it for the colour and the message.
  const std::optional<std::string> failure = remembered ? std::optional<std::string>(*remembered) : std::nullopt;

  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ui::Galley folder;
  if (!parts.folder.empty()) {
    folder = link_one_row(chat_text::replace_unsupported_glyphs(parts.folder), link_mono_small(v.weak_text_color()), avail);
  }
  const ui::Color32 name_colour = failure ? kCardRed : v.hyperlink;
  // The folder is measured first and the name gets what is left: with 200 points available and a
  // folder of 150, the name has 50, and never less than 1.
  const ui::Galley name = link_one_row(chat_text::replace_unsupported_glyphs(parts.name), link_mono_small(name_colour),
                                  std::max(avail - folder.size.x, 1.0f));
  // Both sides stay above zero because InvisibleButton does not accept an empty size.
  const ImVec2 size(std::max(folder.size.x + name.size.x, 1.0f),
                    std::max({folder.size.y, name.size.y, card_small_size()}));
  // The button label is the same for every link; the pushed id tells links in one window apart.
  ImGui::PushID(static_cast<int>(fail_id));
  const bool clicked = ImGui::InvisibleButton("file_link", size);
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::paint_galley(dl, at, folder);
  ui::paint_galley(dl, ImVec2(at.x + folder.size.x, at.y), name);
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    // Added to the draw list after the text, so it lies over it; the scaling to 0.18 keeps the
    // text readable.
    ui::Painter(dl).rect_filled(ui::Rect{at.x, at.y, at.x + size.x, at.y + size.y}, ui::CornerRadii::same(3),
                                paint_colour(ui::scale_color(v.selection_bg, 0.18f)));
  }
  if (clicked) {
    std::error_code ec;
    bool missing = false;
    if (link_is_absolute(path)) {
      // The error_code overload reports trouble through `ec` instead of throwing. Relative paths
      // are not looked up here and are passed on as they are.
      const auto st = std::filesystem::status(std::filesystem::path(std::string(path)), ec);
      missing = ec || st.type() == std::filesystem::file_type::not_found;
    }
    if (missing) {
      ctx.memory().insert(fail_id, std::string(kFileNotFound));
    } else {
      // A click that goes through forgets an earlier failure, so the link loses its red from the
      // next frame.
      ctx.memory().remove(fail_id);
      slots.file_link = std::string(path);
    }
  }
  if (failure) small_label(*failure, kCardRed);
}

// Without a number the gutter stays blank but the text still starts at 48, so rows line up.
void draw_numbered_code_line(ui::Context& ctx, std::optional<std::uint32_t> number, std::string_view text,
                             std::optional<ui::Color32> colour) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float avail_h = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
  const float row_h = std::min(avail_h, std::max(card_small_size() + 4, 1.0f));
  if (number) {
    const ui::Galley g = ui::layout_text(std::to_string(*number), link_mono_small(ui::scale_color(v.weak_text_color(), 0.75f)));
    // The number's right edge sits at 40 - 6 = 34 points: one 20 points wide starts at 14.
    ui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(at.x + 40 - 6 - g.size.x, at.y + (row_h - g.size.y) / 2), g);
  }
  ImGui::SetCursorScreenPos(ImVec2(at.x + 48, at.y));
  ImGui::BeginGroup();
  small_label(text, colour.value_or(v.text_color()), CardFit::Truncate, true);
  ImGui::EndGroup();
  ImGui::SetCursorScreenPos(at);
  // One item covers gutter and text. GetItemRectSize is read before Dummy runs and so still gives
  // the text group's height, which keeps a taller text from overlapping the next row.
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 48.0f), std::max(row_h, ImGui::GetItemRectSize().y)));
}

// Uses the window's scroll offset as the list's own top, so the list must be the first thing in
// its scroll area; content above it would shift the range of rows drawn.
DrawnRows draw_virtual_rows(std::size_t row_count, float row_height, const std::function<void(std::size_t)>& row) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The list's own coordinates: the viewport starts at the scroll offset.
  const float top = ImGui::GetScrollY();
  const float bottom = top + ImGui::GetWindowHeight();
  const chat_text::RowRange range = chat_text::visible_row_range(row_count, top, bottom, row_height);
  for (std::size_t i = range.first; i < range.end; ++i) {
    // The position comes from the index, not from the rows drawn before: at height 18, row 10 is
    // always 180 points below the origin, however tall its neighbours turn out.
    const float y = origin.y + static_cast<float>(i) * row_height;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
    // The id follows the row index, so a row keeps its widget state while the list scrolls.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginGroup();
    {
      ui::RightEdgeScope edge(origin.x + width);
      if (row) row(i);
    }
    ImGui::EndGroup();
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(origin);
  // Reserves the height of all rows, drawn or not, since the scroll range would otherwise end at
  // the last visible one. An empty list still takes one row's height.
  ImGui::Dummy(ImVec2(width, std::max(static_cast<float>(row_count) * row_height, row_height)));
  return {range.first, range.end};
}

DrawnRows draw_code_rows_viewport(ui::Context& ctx, std::size_t row_count, float row_height,
                                  const std::vector<NumberedLine>& lines) {
  // Bounds the index into `lines` when the caller's row count is larger.
  const std::size_t count = std::min(row_count, lines.size());
  return draw_virtual_rows(count, row_height, [&](std::size_t i) {
    draw_numbered_code_line(ctx, lines[i].number, lines[i].text, std::nullopt);
  });
}

void draw_card_section_heading(ui::Context& ctx, std::string_view icon, std::string_view title) {
  const ui::Color32 weak = ctx.visuals().weak_text_color();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  const ui::Rect icon_rect = small_label(icon, weak);
  ImGui::SetCursorScreenPos(ImVec2(icon_rect.x1 + 5, at.y));
  strong_small_label(title, weak);
  ImGui::EndGroup();
}

// "[fact] Uses tabs (mem_12)" gives kind "fact", text "Uses tabs" and id "mem_12". Each part is
// optional: an unclosed bracket stays in the text.
RecalledMemoryParts parse_recalled_memory(std::string_view item) {
  RecalledMemoryParts out;
  std::string_view rest = item;
  if (item.starts_with('[')) {
    const std::size_t close = item.find(']');
    if (close != std::string_view::npos) {
      out.kind = item.substr(1, close - 1);
      rest = trim_card_text(item.substr(close + 1));
    }
  }
  out.text = rest;
  if (rest.ends_with(')')) {
    const std::size_t open = rest.rfind('(');
    // Only a final parenthesis that contains "mem_" is taken as the id; any other closing remark
    // remains part of the sentence.
    if (open != std::string_view::npos && rest.substr(open).find("mem_") != std::string_view::npos) {
      out.id = trim_card_text(rest.substr(open + 1, rest.size() - open - 2));
      out.text = trim_card_text(rest.substr(0, open));
    }
  }
  return out;
}

ui::Color32 recalled_memory_colour(const ui::Visuals& v, std::optional<std::string_view> kind) {
  // An empty optional equals no string, so a missing kind falls through to the weak colour without
  // a test of its own.
  if (kind == "fact") return accent_colour(v);
  if (kind == "lesson") return kCardAmber;
  return v.weak_text_color();
}

void draw_recalled_memory_row(ui::Context& ctx, std::string_view item) {
  const ui::Visuals& v = ctx.visuals();
  const RecalledMemoryParts parts = parse_recalled_memory(item);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Without a kind there is no chip and the text starts at the row's left edge.
  float x = at.x;
  if (parts.kind) {
    const ui::FrameResponse chip = widgets::accent_chip(
        ctx, chat_text::replace_unsupported_glyphs(*parts.kind), recalled_memory_colour(v, parts.kind));
    x = chip.rect.x1 + 5;
    ImGui::SetCursorScreenPos(ImVec2(x, at.y));
  }
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
  // Filtered here because wrapped labels are not filtered further down; the limit of 700 applies
  // to the filtered text.
  small_label(chat_text::truncate_chars(chat_text::replace_unsupported_glyphs(parts.text), 700), v.text_color(),
              CardFit::Wrap);
  if (parts.id) small_label(*parts.id, v.weak_text_color(), CardFit::Truncate, true);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

}  // namespace vessarin::tool_cards
