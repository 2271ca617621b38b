#include "lsp/body_parser.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <locale.h>
#include <system_error>
#include <unordered_map>

#include "util/text.hpp"

namespace vessarin::lsp {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_space(const char* p, const char* end) {
  while (p != end && is_space(*p)) ++p;
  return p;
}

// The first byte at or after `p` that ends a run of bytes a string holds as
// they are: a quote, a backslash, a control character or a byte of a
// multi-byte character. Eight bytes are tested at once; of the flags the
// word tricks raise, the lowest is always a true one, which is the only one
// read.
const char* skip_plain(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      const std::uint64_t special = (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                                     ((backslash - kOnes) & ~backslash) | word) &
                                    kHighs;
      if (special != 0) return p + (std::countr_zero(special) >> 3);
      p += 8;
    }
  }
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++p;
  }
  return p;
}

// The length of the well-formed UTF-8 sequence whose lead byte (above 0x7f)
// is at `p`, or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(const char* p, const char* end) {
  const auto byte = [&](std::size_t i) -> unsigned {
    return p + i < end ? static_cast<unsigned char>(p[i]) : 0u;
  };
  const auto in = [&](std::size_t i, unsigned lo, unsigned hi) { return byte(i) >= lo && byte(i) <= hi; };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// Four hex digits at `p`, or -1.
int hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The escape whose backslash is at `p`; `p` ends after it. A high surrogate
// must be followed by an escaped low one, and a low one never stands alone.
bool read_escape(const char*& p, const char* end, std::string& out) {
  ++p;
  if (p == end) return false;
  switch (*p++) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
  }
  const int unit = hex4(p, end);
  if (unit < 0) return false;
  p += 4;
  auto cp = static_cast<std::uint32_t>(unit);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
    const int low = hex4(p + 2, end);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    p += 6;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
  } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
    return false;
  }
  text::append_utf8(out, cp);
  return true;
}

// The string whose opening quote is just before `p`, into `out`; `p` ends
// after the closing quote. A string without escapes is copied once.
bool read_string(const char*& p, const char* end, std::string& out) {
  const char* run = p;
  while (true) {
    p = skip_plain(p, end);
    if (p == end) return false;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      out.append(run, p);
      ++p;
      return true;
    }
    if (c == '\\') {
      out.append(run, p);
      if (!read_escape(p, end, out)) return false;
      run = p;
      continue;
    }
    if (c < 0x20) return false;
    const std::size_t length = utf8_sequence(p, end);
    if (length == 0) return false;
    p += length;
  }
}

// The rare number from_chars will not give: one whose magnitude is beyond a
// double's either way. strtod in the "C" locale rounds it as the general
// reader does (to zero or to infinity).
double strtod_c(const char* begin, const char* end) {
  static const locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string token(begin, end);
  return ::strtod_l(token.c_str(), nullptr, c_locale);
}

// A number: an integer without sign as unsigned, one with a minus sign as
// signed, and as a double when it has a fraction or an exponent or does not
// fit; a double beyond the finite range is an error.
bool read_number(const char*& p, const char* end, Json& out) {
  const char* start = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end) return false;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p != end && is_digit(*p)) ++p;
  } else {
    return false;
  }
  const char* digits_end = p;
  bool integral = true;
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
    integral = false;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
    integral = false;
  }
  if (integral) {
    std::uint64_t value = 0;
    bool fits = true;
    for (const char* d = start + (negative ? 1 : 0); d != digits_end; ++d) {
      const auto digit = static_cast<std::uint64_t>(*d - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        fits = false;
        break;
      }
      value = value * 10 + digit;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (fits && !negative) {
      out = Json(value);
      return true;
    }
    if (fits && value <= kMinMagnitude) {
      out = Json(value == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(value));
      return true;
    }
  }
  double value = 0;
  const auto [stop, error] = std::from_chars(start, p, value);
  if (error == std::errc::result_out_of_range) {
    value = strtod_c(start, p);
  } else if (error != std::errc() || stop != p) {
    return false;
  }
  if (!std::isfinite(value)) return false;
  out = Json(value);
  return true;
}

bool read_literal(const char*& p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
  p += word.size();
  return true;
}

}  // namespace

LspBodyParser::LspBodyParser() = default;
LspBodyParser::LspBodyParser(LspBodyParser&&) noexcept = default;
LspBodyParser& LspBodyParser::operator=(LspBodyParser&&) noexcept = default;
LspBodyParser::~LspBodyParser() = default;

void LspBodyParser::close_object(const Open& open) {
  const std::size_t count = values_.size() - open.values_from;
  Json object(Json::value_t::object);
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  const auto key = [&](std::size_t i) -> const std::string& { return keys_[open.keys_from + i]; };
  const auto value = [&](std::size_t i) -> Json& { return values_[open.values_from + i]; };

  // Repeated keys are rare: looked for pairwise in a small object and over
  // the sorted keys of a larger one.
  bool repeated = false;
  if (count <= 8) {
    for (std::size_t i = 1; i < count && !repeated; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (key(i) == key(j)) {
          repeated = true;
          break;
        }
      }
    }
  } else {
    sorted_keys_.assign(keys_.begin() + static_cast<std::ptrdiff_t>(open.keys_from), keys_.end());
    std::sort(sorted_keys_.begin(), sorted_keys_.end());
    repeated = std::adjacent_find(sorted_keys_.begin(), sorted_keys_.end()) != sorted_keys_.end();
    sorted_keys_.clear();
  }

  if (!repeated) {
    members.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      members.emplace_back(std::move(keys_[open.keys_from + i]), std::move(value(i)));
    }
  } else {
    // The last value wins, at the place of the key's first appearance. The
    // places are settled before any key moves out of the stack.
    std::vector<std::size_t> place(count);
    std::size_t distinct = 0;
    {
      std::unordered_map<std::string_view, std::size_t> first;
      for (std::size_t i = 0; i < count; ++i) {
        const auto [it, inserted] = first.emplace(key(i), distinct);
        place[i] = inserted ? distinct++ : it->second;
      }
    }
    members.reserve(distinct);
    for (std::size_t i = 0; i < count; ++i) {
      if (place[i] == members.size()) {
        members.emplace_back(std::move(keys_[open.keys_from + i]), std::move(value(i)));
      } else {
        members[place[i]].second = std::move(value(i));
      }
    }
  }
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(open.keys_from), keys_.end());
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(open.values_from), values_.end());
  values_.push_back(std::move(object));
}

void LspBodyParser::close_container() {
  const Open open = open_.back();
  open_.pop_back();
  if (open.object) {
    close_object(open);
    return;
  }
  Json array(Json::value_t::array);
  auto& items = array.get_ref<Json::array_t&>();
  const auto from = values_.begin() + static_cast<std::ptrdiff_t>(open.values_from);
  items.assign(std::make_move_iterator(from), std::make_move_iterator(values_.end()));
  values_.erase(from, values_.end());
  values_.push_back(std::move(array));
}

std::optional<Json> LspBodyParser::parse(std::string_view text) {
  values_.clear();
  keys_.clear();
  open_.clear();
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto fail = [&]() -> std::optional<Json> {
    values_.clear();
    keys_.clear();
    open_.clear();
    return std::nullopt;
  };
  // An object member's key, the colon and the space up to its value.
  const auto read_key = [&]() {
    if (p == end || *p != '"') return false;
    ++p;
    if (!read_string(p, end, keys_.emplace_back())) return false;
    p = skip_space(p, end);
    if (p == end || *p != ':') return false;
    p = skip_space(p + 1, end);
    return true;
  };

  if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  p = skip_space(p, end);
  while (true) {
    // A value starts at p.
    if (p == end) return fail();
    switch (*p) {
      case '{':
      case '[': {
        const bool object = *p == '{';
        if (open_.size() + 1 > kMaxBodyDepth) return fail();
        p = skip_space(p + 1, end);
        if (p != end && *p == (object ? '}' : ']')) {
          ++p;
          values_.emplace_back(object ? Json::value_t::object : Json::value_t::array);
          break;
        }
        open_.push_back(Open{object, values_.size(), keys_.size()});
        if (object && !read_key()) return fail();
        continue;
      }
      case '"': {
        ++p;
        std::string text_value;
        if (!read_string(p, end, text_value)) return fail();
        values_.emplace_back(std::move(text_value));
        break;
      }
      case 't':
        if (!read_literal(p, end, "true")) return fail();
        values_.emplace_back(true);
        break;
      case 'f':
        if (!read_literal(p, end, "false")) return fail();
        values_.emplace_back(false);
        break;
      case 'n':
        if (!read_literal(p, end, "null")) return fail();
        values_.emplace_back(nullptr);
        break;
      default: {
        if (*p != '-' && !is_digit(*p)) return fail();
        if (!read_number(p, end, values_.emplace_back())) return fail();
        break;
      }
    }
    // After a value: the next member, the end of containers, or the end.
    bool next = false;
    while (!next) {
      p = skip_space(p, end);
      if (open_.empty()) {
        if (p != end) return fail();
        Json result = std::move(values_.back());
        values_.clear();
        return result;
      }
      if (p == end) return fail();
      const bool object = open_.back().object;
      if (*p == ',') {
        p = skip_space(p + 1, end);
        if (object && !read_key()) return fail();
        next = true;
      } else if (*p == (object ? '}' : ']')) {
        ++p;
        close_container();
      } else {
        return fail();
      }
    }
  }
}

}  // namespace vessarin::lsp
