// The card of a JSON answer: a sentence for an "unavailable" report or an
// empty result list, otherwise the value pretty-printed (two spaces a level,
// key order as in the text) with keys and values coloured by kind, at most
// 60 lines and a line counting the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "util/json.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kJsonShownLines = 60;
inline constexpr std::size_t kJsonValueChars = 200;
inline constexpr std::string_view kDefaultUnavailableReason = "editor intelligence is unavailable in this context";
inline constexpr ui::Color32 kJsonStringColour = ui::Color32::rgba(51, 195, 124, 230);
inline constexpr ui::Color32 kJsonLiteralColour = ui::Color32::rgba(194, 146, 0, 230);

// The JSON reader of the cards: the strict one (duplicate keys refused, depth
// limited), key order kept. None when the text is not JSON.
std::optional<Json> parse_card_json(std::string_view text);

// One line of the pretty view.
struct JsonLine {
  std::size_t indent = 0;
  std::optional<std::string_view> key;
  std::string_view value;
};
JsonLine parse_json_line(std::string_view line);

enum class JsonValueKind { Weak, String, Literal };
JsonValueKind json_value_kind(std::string_view value);

// Which form the card takes, and its sentence for the two reports.
enum class JsonCardForm { Unavailable, EmptyList, Pretty };
struct JsonCardPlan {
  JsonCardForm form = JsonCardForm::Pretty;
  std::string sentence;
  std::vector<std::string> lines;  // the pretty view's lines
};
JsonCardPlan plan_json_card(std::string_view tool_name, const Json& value);

void draw_json_result_card(ui::Context& ctx, std::string_view tool_name, const Json& value);

}  // namespace vessarin::tool_cards
