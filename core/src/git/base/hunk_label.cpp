// describe_hunk and its helpers: a short label that names a hunk by its
// lines and, when git gave a section, by the function or type it sits in.
#include <array>

#include "git/base/diff.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::git {

namespace {

// is_code_keyword lower-cases the word before comparing it with this list, so an entry with a
// capital letter would never match. The array size has to follow the list: a surplus entry does
// not compile, and a missing one leaves an empty view at the end.
constexpr std::array<std::string_view, 35> kCodeKeywords = {
    "fn",     "in",     "of",      "pub",     "def",     "mod",      "let",      "var",      "mut",
    "ref",    "for",    "enum",    "impl",    "type",    "self",     "move",     "async",    "const",
    "class",  "trait",  "final",   "crate",   "super",   "where",    "static",   "unsafe",   "struct",
    "module", "export", "private", "default", "function", "override", "abstract", "protected"};

// The white-space-separated words of `s` (Unicode white space).
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < s.size();) {
    const text::DecodedChar c = text::decode_char(s.substr(at));
    // A byte that does not decode counts as part of a word, so broken UTF-8 in a section never
    // splits or drops text here.
    const bool space = c.valid && text::is_white_space(c.cp);
    if (space && start != std::string_view::npos) {
      words.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += c.length;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

bool is_name_char(const text::DecodedChar& c) { return c.valid && (c.cp == '_' || text::is_alphanumeric(c.cp)); }

// A word with everything but letters, digits, '_' and ':' trimmed from both
// ends, then only what follows its last "::".
std::string_view reduce_word(std::string_view word) {
  // ':' survives the trimming so that a qualified name keeps its "::" until the last step can cut
  // at it.
  const auto kept = [](const text::DecodedChar& c) { return is_name_char(c) || (c.valid && c.cp == ':'); };
  while (!word.empty() && !kept(text::decode_char(word))) word.remove_prefix(text::decode_char(word).length);
  while (!word.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character, so a
    // multi-byte character is judged and removed whole.
    std::size_t last = word.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(word[last]) & 0xC0) == 0x80) --last;
    if (kept(text::decode_char(word.substr(last)))) break;
    word.remove_suffix(word.size() - last);
  }
  // "(git::Records" is trimmed to "git::Records" and ends as "Records". A word that ends in "::"
  // becomes empty, which qualifies_as_name refuses.
  if (const std::size_t colons = word.rfind("::"); colons != std::string_view::npos) word.remove_prefix(colons + 2);
  return word;
}

// A single ':' passes reduce_word but fails here, so a label such as "private:" is not taken for a
// name.
bool qualifies_as_name(std::string_view word) {
  if (word.empty() || is_code_keyword(word)) return false;
  for (std::size_t at = 0; at < word.size();) {
    const text::DecodedChar c = text::decode_char(word.substr(at));
    if (!is_name_char(c)) return false;
    at += c.length;
  }
  return true;
}

// Tries the word just before the first '(' because that is where a function's name stands: "int
// main(int argc" gives "main". Without a usable word there, the whole section is searched from its
// end, so "impl Display for Foo" gives "Foo". The result is a view into `section`.
std::optional<std::string_view> find_name(std::string_view section) {
  const std::vector<std::string_view> before_paren = words_of(section.substr(0, section.find('(')));
  if (!before_paren.empty()) {
    const std::string_view name = reduce_word(before_paren.back());
    if (qualifies_as_name(name)) return name;
  }
  const std::vector<std::string_view> words = words_of(section);
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    const std::string_view name = reduce_word(*it);
    if (qualifies_as_name(name)) return name;
  }
  return std::nullopt;
}

// Whole words are compared and the order of the checks decides when several occur: a section with
// both "impl" and "fn" is called "fn". The returned views are on string literals, since a view
// into the local `lower` would dangle.
std::optional<std::string_view> find_kind(std::string_view section) {
  const std::string lower = text::to_lower_ascii(section);
  const std::vector<std::string_view> words = words_of(lower);
  const auto has = [&words](std::string_view wanted) {
    for (const std::string_view w : words) {
      if (w == wanted) return true;
    }
    return false;
  };
  if (has("fn") || has("function")) return "fn";
  if (has("impl")) return "impl";
  if (has("mod") || has("module")) return "mod";
  for (const std::string_view kind : {"struct", "enum", "trait", "class", "def"}) {
    if (has(kind)) return kind;
  }
  return std::nullopt;
}

std::string summary_of(const HunkHeader& h) {
  if (h.old_count == 0 && h.new_count > 0) return "Added " + line_range_text(h.new_start, h.new_count);
  if (h.new_count == 0 && h.old_count > 0) return "Removed " + line_range_text(h.old_start, h.old_count);
  if (h.old_count == 0 && h.new_count == 0) return "Empty change";
  std::string out = line_range_text(h.new_start, h.new_count);
  // line_range_text begins with "line" in both of its forms, so the first character is a
  // lower-case ASCII letter and this arithmetic holds.
  out.front() = static_cast<char>(out.front() - 'a' + 'A');
  if (h.new_count > h.old_count) {
    out += " \u00b7 +" + std::to_string(h.new_count - h.old_count);
  } else if (h.new_count < h.old_count) {
    out += " \u00b7 -" + std::to_string(h.old_count - h.new_count);
  }
  return out;
}

}  // namespace

std::string line_range_text(std::uint32_t start, std::uint32_t count) {
  if (count <= 1) return "line " + std::to_string(start);
  // The sum is made in 64 bits because start + count can pass the 32-bit range; the last line is
  // then capped instead of wrapping to a small number.
  const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{start} + count - 1, UINT32_MAX);
  return "lines " + std::to_string(start) + "\u2013" + std::to_string(last);
}

bool is_code_keyword(std::string_view word) {
  const std::string lower = text::to_lower_ascii(word);
  for (const std::string_view keyword : kCodeKeywords) {
    if (lower == keyword) return true;
  }
  return false;
}

std::string truncate_middle(std::string_view text, std::size_t limit) {
  if (text::char_count(text) <= limit) return std::string(text);
  // One character of the limit goes to the ellipsis and the tail gets the odd one left over: a
  // limit of 64 keeps 31 characters, the ellipsis and 32 more. Zero is handled apart because limit
  // - 1 would wrap around.
  const std::size_t head = limit == 0 ? 0 : (limit - 1) / 2;
  const std::size_t tail = limit == 0 ? 0 : limit - 1 - head;
  std::string out(text::take_chars(text, head));
  out += "\u2026";
  out += text::take_last_chars(text, tail);
  return out;
}

std::string describe_hunk(std::string_view header_line) {
  const auto header = parse_hunk_header(header_line);
  if (!header) {
    const std::string_view trimmed = text::trim(header_line);
    return trimmed.empty() ? std::string("Changed section") : std::string(trimmed);
  }
  std::string label = summary_of(*header);
  if (header->section.empty()) return label;

  // Cut at the first '{' so that code after an opening brace cannot supply the name or the kind.
  const std::string_view section = std::string_view(header->section).substr(0, header->section.find('{'));
  if (const auto name = find_name(section)) {
    const auto kind = find_kind(section);
    const std::string context = (kind ? "in " + std::string(*kind) + " " : std::string("in ")) + std::string(*name);
    return label + " \u00b7 " + truncate_middle(context, 64);
  }
  // Reached when no word qualifies as a name, as with "private:", which is then shown as it
  // stands.
  std::string_view plain = text::trim(section.substr(0, section.find('(')));
  while (plain.ends_with('{')) plain.remove_suffix(1);
  plain = text::trim(plain);
  if (plain.empty()) return label;
  return label + " \u00b7 in " + truncate_middle(plain, 56);
}

}  // namespace vessarin::git
