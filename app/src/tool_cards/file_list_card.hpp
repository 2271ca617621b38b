// A result that lists workspace paths one a line (Glob, and Grep when it
// lists matching files): each path a file link, other lines notes below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tool_cards/card_slots.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kFileListRows = 40;

// Trimmed non-empty lines: one holding a space is a note, any other a path.
struct FileListLines {
  std::vector<std::string_view> paths;
  std::vector<std::string_view> notes;
};
FileListLines split_file_list(std::string_view text);
// "{n} file{s}".
std::string file_count_summary(std::size_t files);

void draw_file_list_card(ui::Context& ctx, std::string_view title, std::string_view result_text, CardSlots& slots);

}  // namespace vessarin::tool_cards
