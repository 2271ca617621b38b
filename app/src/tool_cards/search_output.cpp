/*
 * Turns the text of a search reply into hits and notes, then picks and draws one of three Grep
 * cards from them. draw_grep_card parses the text on each call, lets grep_presentation choose, and
 * hands the chosen card the parse, the raw text or both. A parse holds only views into the reply,
 * so the reply's buffer must outlive it. The count card reads a hit's line number as that file's
 * match count.
 */
#include "tool_cards/search_output.hpp"

#include <imgui.h>

#include <algorithm>
#include <limits>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/building_blocks.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/code_search_card.hpp"
#include "tool_cards/file_list_card.hpp"
#include "ui/icons.hpp"
#include "widgets/chips.hpp"

namespace vessarin::tool_cards {

namespace {

bool search_output_is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view search_output_trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                        s.back() == '\f' || s.back() == '\v'))
    s.remove_suffix(1);
  return s;
}

// The hit a line holds at its first qualifying colon, if any.
bool search_output_read_hit(std::string_view line, SearchMatch& hit) {
  std::size_t from = 0;
  while (true) {
    const std::size_t p = line.find(':', from);
    if (p == std::string_view::npos) return false;
    from = p + 1;
    std::size_t i = p + 1;
    while (i < line.size() && search_output_is_digit(line[i])) ++i;
    if (i == p + 1) continue;  // no digits: a drive letter or a colon in the text
    const std::string_view digits = line.substr(p + 1, i - p - 1);
    std::string_view rest = line.substr(i);
    bool definition = false;
    // The tag comes off before the separator check below, so "a.cpp:12 [def]: f()" leaves ": f()"
    // and still qualifies.
    if (rest.size() >= 6 && rest.starts_with(" [def]")) {
      definition = true;
      rest.remove_prefix(6);
    }
    // The number must be followed by the line's end, a space or a colon; "a:12b" is refused here
    // and the search goes on at the next colon.
    if (!rest.empty() && rest.front() != ' ' && rest.front() != ':') continue;
    std::uint64_t number = 0;
    bool overflow = false;
    for (char c : digits) {
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
      // Checking after each digit keeps the 64-bit sum far from wrapping, however long the digit
      // run is. 4294967295 still fits; 4294967296 makes this colon no hit.
      if (number > std::numeric_limits<std::uint32_t>::max()) {
        overflow = true;
        break;
      }
    }
    if (overflow) continue;
    // Only one colon is dropped and leading blanks stay, so the code's indentation survives in the
    // hit's text.
    if (rest.starts_with(':')) rest.remove_prefix(1);
    hit.line = line;
    hit.path_length = p;
    hit.text = search_output_trim_end(rest);
    hit.line_number = static_cast<std::uint32_t>(number);
    hit.definition = definition;
    return true;
  }
}

}  // namespace

SearchOutput parse_search_output(std::string_view text) {
  SearchOutput out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t nl = text.find('\n', from);
    std::string_view line = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    from = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = trim_card_text(line);
    if (trimmed.empty()) continue;
    SearchMatch hit;
    // The hit reader gets the untrimmed line, because path_length counts from the line's first
    // byte; only notes are stored trimmed.
    if (search_output_read_hit(line, hit)) {
      out.matches.push_back(hit);
    } else if (out.matches.empty()) {
      out.leading_notes.push_back(trimmed);
    } else {
      out.trailing_notes.push_back(trimmed);
    }
  }
  return out;
}

GrepPresentation grep_presentation(const SearchOutput& output, std::string_view text) {
  if (!output.matches.empty()) {
    // One hit with text is enough for the code view. "src/a.cpp:3" and "src/b.cpp:5" have none, so
    // they are shown as counts.
    const bool any_text = std::any_of(output.matches.begin(), output.matches.end(),
                                      [](const SearchMatch& m) { return !trim_card_text(m.text).empty(); });
    return any_text ? GrepPresentation::CodeSearch : GrepPresentation::Counts;
  }
  // Without hits, a slash anywhere in the reply is taken as a sign of paths.
  return text.find('/') != std::string_view::npos ? GrepPresentation::FileList : GrepPresentation::CodeSearch;
}

std::string grep_count_summary(const SearchOutput& output) {
  std::uint64_t sum = 0;
  // In count mode the number after the colon is a count, so counts of 3 and 5 give "8 matches in 2
  // files".
  for (const SearchMatch& m : output.matches) sum += m.line_number;
  return std::to_string(sum) + " matches in " + std::to_string(output.matches.size()) + " files";
}

void draw_grep_card(ui::Context& ctx, std::string_view result_text, CardSlots& slots) {
  const SearchOutput output = parse_search_output(result_text);
  switch (grep_presentation(output, result_text)) {
    case GrepPresentation::Counts:
      draw_grep_count_card(ctx, output, slots);
      return;
    case GrepPresentation::FileList:
      draw_file_list_card(ctx, "Grep", result_text, slots);
      return;
    case GrepPresentation::CodeSearch:
      // The parse is passed as a pointer to a local, valid only during this call.
      draw_code_search_card(ctx, "Grep", result_text, slots, &output);
      return;
  }
}

void draw_grep_count_card(ui::Context& ctx, const SearchOutput& output, CardSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 accent = accent_colour(v);
  card_frame(usual_card_style(v), [&](float) {
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::string summary = grep_count_summary(output);
    draw_card_title_row(ctx, w, summary, ui::code_point(ui::Icon::MagnifyingGlass), accent, "Grep");
    ImGui::Dummy(ImVec2(0, 2));
    const std::size_t shown = std::min(output.matches.size(), kGrepCountRows);
    for (std::size_t i = 0; i < shown; ++i) {
      const SearchMatch& m = output.matches[i];
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::FrameResponse chip =
          widgets::accent_chip(ctx, std::to_string(m.line_number), accent);
      const float chip_bottom = chip.rect.y1;
      ImGui::SetCursorScreenPos(ImVec2(chip.rect.x1 + 6, at.y));
      // The group makes the link a single item, so the rectangle read after EndGroup covers all of
      // it.
      ImGui::BeginGroup();
      draw_file_link(ctx, m.path(), slots);
      ImGui::EndGroup();
      const float bottom = std::max(chip_bottom, ImGui::GetItemRectMax().y);
      // Going back to the row's start and reserving the taller of chip and link puts the next row
      // below both.
      ImGui::SetCursorScreenPos(at);
      ImGui::Dummy(ImVec2(w, std::max(bottom - at.y, 1.0f)));
      ImGui::PopID();
    }
    draw_more_line(ctx, output.matches.size() - shown, "files");
  });
}

}  // namespace vessarin::tool_cards
