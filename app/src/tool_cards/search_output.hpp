// The search tools (Grep, CodeSearch, Symbols, Definition, References) answer
// in the familiar "path:line: text" form with explanatory lines around the
// hits. `parse_search_output` turns such a text into hits and notes; the Grep
// card picks between the per-file count list, the hit list (code search card)
// and the plain file list from what the parse found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tool_cards/card_slots.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kGrepCountRows = 40;

// One hit: slices of the result text.
struct SearchMatch {
  std::string_view line;      // the whole source line
  std::size_t path_length = 0;  // the path is the line's first bytes
  std::string_view text;      // after one leading ':', trailing white space removed
  std::uint32_t line_number = 0;
  bool definition = false;  // " [def]" after the number
  std::string_view path() const { return line.substr(0, path_length); }
};

struct SearchOutput {
  std::vector<std::string_view> leading_notes;   // trimmed lines before the first hit
  std::vector<SearchMatch> matches;
  std::vector<std::string_view> trailing_notes;  // trimmed non-hit lines after the first hit
};

// Pure and never fails: a line that is no hit becomes a note.
SearchOutput parse_search_output(std::string_view text);

// Which presentation the Grep card uses for a parse of its text.
enum class GrepPresentation { CodeSearch, Counts, FileList };
GrepPresentation grep_presentation(const SearchOutput& output, std::string_view text);
// "{sum} matches in {files} files" of the count mode (the words stay plural).
std::string grep_count_summary(const SearchOutput& output);

void draw_grep_card(ui::Context& ctx, std::string_view result_text, CardSlots& slots);
void draw_grep_count_card(ui::Context& ctx, const SearchOutput& output, CardSlots& slots);

}  // namespace vessarin::tool_cards
