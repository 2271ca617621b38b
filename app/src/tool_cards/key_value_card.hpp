// The card of a pull request's fields: the first line as the title, every
// later ‘key: value’ line as a row with the key in a fixed column.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "ui/context.hpp"

namespace vessarin::tool_cards {

inline constexpr float kKeyValueKeyWidth = 92;

struct KeyValueView {
  std::string_view title;
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
};

KeyValueView parse_key_value(std::string_view text);

void draw_key_value_card(ui::Context& ctx, std::string_view result_text);

}  // namespace vessarin::tool_cards
