/*
 * Draws search results as a card: a title with totals, then per file a clickable path and a block
 * of numbered lines. Hits are first gathered into groups that point back into the parsed output,
 * and the drawing works from those groups. Two limits apply, one on the hits grouped at all and
 * one on the rows shown per group, and what each leaves out is told in a "more" line. A result
 * without matches is drawn as a single note instead.
 */
#include "tool_cards/code_search_card.hpp"

#include <imgui.h>

#include <algorithm>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/building_blocks.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::tool_cards {

namespace {

std::string code_search_join_notes(const std::vector<std::string_view>& notes) {
  std::string out;
  for (std::string_view n : notes) {
    if (!out.empty()) out += ' ';
    out += n;
  }
  return out;
}

void code_search_note_label(ui::Context& ctx, std::string_view note) {
  small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(note, kCardNoteChars)),
              ctx.visuals().weak_text_color(), CardFit::Wrap);
}

void code_search_file_row(ui::Context& ctx, const SearchFileGroup& group, CardSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  std::string count;
  float count_w = 0;
  // The count appears from two hits on. Its width plus a gap of 5 is measured up front so that the
  // path can be cut short before it.
  if (group.hits.size() >= 2) {
    count = std::to_string(group.hits.size());
    ui::TextFormat f;
    f.size = card_small_size();
    count_w = ui::measure_text(count, f).x + 5;
  }
  const ui::Rect icon = small_label(ui::icon_text(ui::Icon::File), ui::scale_color(accent_colour(v), 0.8f));
  ImGui::SetCursorScreenPos(ImVec2(icon.x1 + 5, at.y));
  ImGui::BeginGroup();
  {
    // The link starts 5 after the icon, so the lower bound of 6 leaves it at least 1 of width in a
    // very narrow card.
    ui::RightEdgeScope edge(std::max(at.x + w - count_w, icon.x1 + 6));
    draw_file_link(ctx, group.path, slots);
  }
  ImGui::EndGroup();
  // After EndGroup the group is ImGui's last item, so this rectangle covers the whole link and
  // also tells where the count goes.
  float bottom = std::max(icon.y1, ImGui::GetItemRectMax().y);
  if (!count.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + 5, at.y));
    bottom = std::max(bottom, small_label(count, v.weak_text_color()).y1);
  }
  // The pieces were placed by hand, so the row is claimed again as one full-width block as tall as
  // its tallest piece.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(w, std::max(bottom - at.y, 1.0f)));
}

}  // namespace

// The groups hold pointers into `output.matches`, so the output must outlive them and its matches
// must not be changed meanwhile.
std::vector<SearchFileGroup> group_search_hits(const SearchOutput& output) {
  std::vector<SearchFileGroup> groups;
  const std::size_t n = std::min(output.matches.size(), kGroupedHits);
  for (std::size_t i = 0; i < n; ++i) {
    const SearchMatch& m = output.matches[i];
    // Compares with the last group alone, which keeps the order of the hits: paths a, a, b, a make
    // three groups, not two.
    if (groups.empty() || groups.back().path != m.path()) groups.push_back({m.path(), {}});
    groups.back().hits.push_back(&m);
  }
  return groups;
}

std::string code_search_summary(std::string_view title, std::size_t total, std::size_t groups) {
  return std::to_string(total) + (title == "Symbols" ? " symbols" : " hits") + " in " + std::to_string(groups) +
         " file" + (groups == 1 ? "" : "s");
}

// The sizes are unsigned, so the comparison keeps a total below the limit from wrapping round to a
// huge count.
std::size_t code_search_hidden(std::size_t total) { return total >= kGroupedHits ? total - kGroupedHits : 0; }

void draw_code_search_card(ui::Context& ctx, std::string_view title, std::string_view result_text, CardSlots& slots,
                           const SearchOutput* parsed) {
  const ui::Visuals& v = ctx.visuals();
  // Declared out here so that `parsed` can point to it for the rest of the function when the
  // caller passes no parsed output.
  SearchOutput own;
  if (!parsed) {
    own = parse_search_output(result_text);
    parsed = &own;
  }
  const SearchOutput& out = *parsed;
  card_frame(usual_card_style(v), [&](float) {
    if (out.matches.empty()) {
      const std::string text = out.leading_notes.empty() ? std::string(trim_card_text(result_text))
                                                         : code_search_join_notes(out.leading_notes);
      draw_icon_note(ctx, ui::code_point(ui::Icon::MagnifyingGlass), text, v.weak_text_color());
      return;
    }
    const std::vector<SearchFileGroup> groups = group_search_hits(out);
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    draw_card_title_row(ctx, w, code_search_summary(title, out.matches.size(), groups.size()),
                        ui::code_point(ui::Icon::MagnifyingGlass), accent_colour(v), title);
    // Beside matches just the first leading note is shown, while a result without matches joins
    // them all.
    if (!out.leading_notes.empty()) code_search_note_label(ctx, out.leading_notes.front());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const SearchFileGroup& group = groups[g];
      // The index keeps widget IDs of different groups apart, even when two groups have the same
      // path.
      ImGui::PushID(static_cast<int>(g));
      ImGui::Dummy(ImVec2(0, 4));
      code_search_file_row(ctx, group, slots);
      std::vector<NumberedRow> rows;
      const std::size_t shown = std::min(group.hits.size(), kRowsPerGroup);
      for (std::size_t i = 0; i < shown; ++i) {
        const SearchMatch& m = *group.hits[i];
        rows.push_back({m.line_number, m.definition ? std::optional<ui::Color32>(kCardGreen) : std::nullopt, m.text});
      }
      draw_numbered_block(ctx, rows);
      // `shown` is at most the group's size, so the difference cannot wrap, and 0 draws no line.
      draw_more_line(ctx, group.hits.size() - shown, "in this file");
      ImGui::PopID();
    }
    draw_more_line(ctx, code_search_hidden(out.matches.size()), "hits");
    for (std::string_view note : out.trailing_notes) {
      ImGui::Dummy(ImVec2(0, 2));
      code_search_note_label(ctx, note);
    }
  });
}

void draw_numbered_block(ui::Context& ctx, const std::vector<NumberedRow>& rows) {
  if (rows.empty()) return;
  const ui::Visuals& v = ctx.visuals();
  const ui::Painter painter = ui::Painter::window();
  // The band behind the numbers belongs under the text, but its height is known only once the rows
  // are laid out. Its place in the paint order is therefore reserved here and filled at the end.
  const ui::Placeholder band = painter.placeholder();
  // The minimum of 56 is the 48 before the text plus 8 for the text itself; a block 300 wide
  // leaves 252.
  const float block_w = std::max(ImGui::GetContentRegionAvail().x, 56.0f);
  const float text_w = std::max(block_w - 48, 1.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ui::TextFormat number_format;
  number_format.size = card_small_size();
  number_format.color = paint_colour(ui::scale_color(v.weak_text_color(), 0.75f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
  ImGui::BeginGroup();
  for (const NumberedRow& row : rows) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (row.number) {
      const ui::Galley g = ui::layout_text(std::to_string(*row.number), number_format);
      // Numbers are right-aligned to end at 34, inside the 38-wide band: one 12 wide starts at 22.
      ui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(at.x + 40 - 6 - g.size.x, at.y), g);
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x + 48, at.y));
    ImGui::BeginGroup();
    {
      ui::RightEdgeScope edge(at.x + 48 + text_w);
      // At most 4096 bytes of a line are laid out, which bounds the work for a huge one. Long runs
      // are broken so that text without spaces can still wrap.
      const std::string text = chat_text::wrap_long_runs(
          chat_text::replace_unsupported_glyphs(row.text.substr(0, std::min<std::size_t>(row.text.size(), 4096))),
          chat_text::kCodeLineRun);
      small_label(text, row.colour.value_or(v.text_color()), CardFit::Wrap, true);
    }
    ImGui::EndGroup();
    // A row with empty text still takes one line of small text, so its number has room.
    const float bottom = std::max(ImGui::GetItemRectMax().y, at.y + card_small_size());
    // Claims the row at full width and wrapped height, so the next number starts below the last
    // wrapped line.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(block_w, bottom - at.y));
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  const float top = start.y;
  const float bottom = ImGui::GetItemRectMax().y;
  if (bottom > top) {
    const float left = start.x;
    painter.fill_placeholder(band, [&] {
      painter.rect_filled(ui::Rect{left, top - 1, left + 38, bottom - 1}, ui::CornerRadii::same(2),
                          paint_colour(ui::scale_color(v.text_color(), 0.05f)));
      painter.line(ImVec2(left + 38, top - 1), ImVec2(left + 38, bottom - 1),
                   ui::Stroke{1, paint_colour(ui::scale_color(v.text_color(), 0.18f))});
    });
  }
}

}  // namespace vessarin::tool_cards
