/*
 * Turns raw text into the values recall is indexed and tuned by: keys, sorted token sets, numbers
 * from environment text and the string a memory is searched through. Sets made by
 * keyword_token_set feed the binary search in token_set_contains, which relies on their order.
 * parse_f32 sits under both float readers: env_f32 answers a failed parse with its fallback, while
 * parse_rank_weights drops the piece and then checks the count.
 */
#include "brain/index/recall_index.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "brain/base/embedding.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::brain::index {

RecallKey memory_key(std::string id, memory::MemoryOrigin origin) { return RecallKey{std::move(id), origin, false}; }
RecallKey artifact_key(std::string id) { return RecallKey{std::move(id), std::nullopt, true}; }

TokenSet keyword_token_set(std::string_view text) {
  TokenSet tokens = keyword_tokens(text);
  std::sort(tokens.begin(), tokens.end());
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  return tokens;
}

bool token_set_contains(const TokenSet& set, std::string_view token) {
  auto it = std::lower_bound(set.begin(), set.end(), token,
                             [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  // lower_bound stops at the first token not less than the wanted one, which may be a different,
  // later token, so equality still has to be checked.
  return it != set.end() && *it == token;
}

std::optional<float> parse_f32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  // A leading "+" is accepted as a sign, once.
  if (digits.front() == '+') {
    // from_chars takes a leading "-" but no "+", so the plus is removed here. Without the second
    // sign check "+-1" would parse as -1.
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  }
  float value = 0.0F;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Rounds to infinity or zero, as a float parse of the text does.
    double wide = 0.0;
    // The first parse leaves value untouched when out of range, so the text is read again as a
    // double: "1e39" fits there and narrows to infinity, while "1e400" fits neither type and gives
    // none.
    auto [wend, wec] = std::from_chars(digits.data(), digits.data() + digits.size(), wide);
    if (wend != digits.data() + digits.size()) return std::nullopt;
    if (wec == std::errc::result_out_of_range) return std::nullopt;
    return static_cast<float>(wide);
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

float env_f32(std::string_view name, float fallback) {
  auto raw = env::text(name);
  if (!raw || !text::is_valid_utf8(*raw)) return fallback;
  return parse_f32(*raw).value_or(fallback);
}

std::optional<std::uint64_t> parse_env_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. At
    // 1844674407370955161 a next digit of 5 still fits and gives the maximum; a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<RankWeights> parse_rank_weights(std::string_view text) {
  std::vector<float> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text::trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Only parsed values are counted, so "1,x,2,3,4,5,6" still yields six weights, with 2 moving
    // into the second place.
    if (auto value = parse_f32(piece)) values.push_back(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (values.size() != 6) return std::nullopt;
  return RankWeights{values[0], values[1], values[2], values[3], values[4], values[5]};
}

std::string memory_search_text(const memory::MemoryRecord& record) {
  std::string out = record.text;
  auto add = [&out](std::string_view piece) {
    out.push_back(' ');
    out.append(piece);
  };
  add(record.summary);
  for (const auto& tag : record.tags) add(tag);
  for (const auto& file : record.related_files) add(file);
  for (const auto& page : record.related_pages) add(page);
  add(record.id);
  return out;
}

}  // namespace vessarin::brain::index
