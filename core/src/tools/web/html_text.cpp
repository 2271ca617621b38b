/*
 * Converts HTML to plain text by a chain of passes, each reading one string and building the next.
 * For a whole page the order is: drop invisible elements, turn block ends into newlines, delete
 * the other tags, decode entities, then tidy the lines. Decoding has to follow tag removal, or an
 * escaped "&lt;b&gt;" would become a tag and vanish from the text. The three markup passes share
 * one copying loop and differ in the callback that finds where a piece of markup ends. Searches
 * run on a lower-cased copy where needed, and its offsets are used on the original text, so
 * lowering must keep the byte length.
 */
#include "tools/web/html_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "util/text.hpp"

namespace vessarin::tools::web {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Byte length of the Unicode White_Space character starting at `i`, or 0.
std::size_t white_space_len(std::string_view s, std::size_t i) {
  // Reads past the end yield 0, which matches no test below, so a sequence cut off at the end of
  // the text counts as ordinary bytes.
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c0 = b(0);
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c0 == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                                     // U+2000..200A, 2028, 2029, 202F
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Used to check that a tag name really ends: "<header" must not be taken for "<head", since the
// byte after "head" is a word byte.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// RE2's \s: tab, line feed, form feed, carriage return, space.
bool is_re_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// `word` (lower case) at `pos`, ASCII letter case ignored.
bool ieq_at(std::string_view s, std::size_t pos, std::string_view word) {
  // The bounds test comes first because substr throws when pos lies beyond the end; pos equal to
  // the size is allowed and gives an empty rest.
  return pos <= s.size() && text::starts_with_ignore_ascii_case(s.substr(pos), word);
}

// Finds the next occurrence of a needle at or after a position, remembering
// the last answer so that a scan asking again and again with growing
// positions stays linear overall.
class NextFinder {
 public:
  NextFinder(std::string_view hay, std::string needle) : hay_(hay), needle_(std::move(needle)) {}
  std::size_t at_or_after(std::size_t from) {
    // The cached answer holds while no match can lie between `from` and it. After a search from 10
    // that found 40, a call with 25 returns 40 at once, and a call with 41 searches again. A
    // cached npos holds for every later position, which keeps thousands of unclosed tags from each
    // scanning to the end. A smaller `from` starts a new search, so call order affects speed but
    // not the result.
    if (searched_ && from >= last_from_ && (found_ == npos || found_ >= from)) return found_;
    found_ = hay_.find(needle_, from);
    last_from_ = from;
    searched_ = true;
    return found_;
  }

 private:
  // Only a view: the searched string must outlive the finder.
  std::string_view hay_;
  std::string needle_;
  bool searched_ = false;
  std::size_t last_from_ = 0;
  std::size_t found_ = npos;
};

struct NamedEntity {
  std::string_view name;  // with '&' and ';'
  std::string_view value;
};
constexpr std::array<NamedEntity, 14> kNamedEntities{{
    {"&nbsp;", " "},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&apos;", "'"},
    {"&mdash;", "\u2014"},
    {"&ndash;", "\u2013"},
    {"&hellip;", "\u2026"},
    {"&rsquo;", "\u2019"},
    {"&lsquo;", "\u2018"},
    {"&ldquo;", "\u201C"},
    {"&rdquo;", "\u201D"},
    {"&amp;", "&"},
}};

// One left-to-right pass gives the same text as replacing the names one after
// the other: no replacement yields a character an entity name is made of
// (the ampersand of "&amp;" comes last and is never re-read), and two names
// cannot overlap because each ends at its first ';'.
std::string decode_named(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    i = amp;
    bool hit = false;
    for (const auto& e : kNamedEntities) {
      // compare clamps the length at the end of the text, so a cut-off "&am" is shorter than any
      // name and simply fails to match.
      if (s.compare(i, e.name.size(), e.name) == 0) {
        out.append(e.value);
        i += e.name.size();
        hit = true;
        break;
      }
    }
    if (!hit) {
      // Only the ampersand is consumed, so in "&&lt;" the second one is still tried as the start
      // of a name.
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::uint32_t> parse_u32(std::string_view digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    // The digit scan in decode_numeric accepts hex digits for both bases, so "&#1F;" arrives here
    // with base 10 and is turned down because 15 is not below 10.
    if (d >= base) return std::nullopt;
    v = v * base + d;
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit value cannot overflow however many digits there are.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// "&#(x?[0-9A-Fa-f]+);" replaced by its character when it names a scalar value.
std::string decode_numeric(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find("&#", i);
    if (amp == npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    std::size_t j = amp + 2;
    const bool hex = j < s.size() && s[j] == 'x';
    const std::size_t digits_begin = hex ? j + 1 : j;
    std::size_t k = digits_begin;
    while (k < s.size() && is_hex(s[k])) ++k;
    // No digits or no ';' means this is not a reference. Only "&#" is copied and the scan resumes
    // right behind it, so the following text is still examined and a later reference is found.
    if (k == digits_begin || k >= s.size() || s[k] != ';') {
      out.append("&#");
      i = amp + 2;
      continue;
    }
    const auto value = parse_u32(s.substr(digits_begin, k - digits_begin), hex ? 16 : 10);
    // Surrogates and values above 0x10FFFF have no UTF-8 form; those references are copied
    // unchanged, including the ';'.
    if (value && *value <= 0x10FFFF && !(*value >= 0xD800 && *value <= 0xDFFF)) {
      text::append_utf8(out, static_cast<char32_t>(*value));
    } else {
      out.append(s.substr(amp, k + 1 - amp));
    }
    i = k + 1;
  }
  return out;
}

// Copies `s`, offering every '<' to `markup_end`, which returns where the
// markup starting there ends (npos: not markup it handles). Handled markup is
// replaced by `with`; any other '<' is kept as it is.
template <typename MarkupEnd>
std::string rewrite_markup(std::string_view s, std::string_view with, MarkupEnd markup_end) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t lt = s.find('<', i);
    if (lt == npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, lt - i));
    i = lt;
    // The callback must return a position beyond i, or the loop would not advance. Inserted text
    // goes straight to the output and is never scanned again.
    const std::size_t end = markup_end(i);
    if (end != npos) {
      out.append(with);
      i = end;
    } else {
      out.push_back('<');
      ++i;
    }
  }
  return out;
}

// Drops <script>, <style>, <head>, <noscript>, <svg>, <template> elements and
// comments, each replaced by one space.
std::string drop_invisible(std::string_view s) {
  static constexpr std::array<std::string_view, 6> kNames{"script", "style", "head", "noscript", "svg", "template"};
  const std::string low = text::to_lower_ascii(s);
  const std::string_view lv(low);
  NextFinder comment_end(lv, "-->");
  NextFinder gt(lv, ">");
  std::vector<NextFinder> closers;
  // Built in the order of kNames, because the callback uses one index for both.
  for (auto n : kNames) closers.emplace_back(lv, "</" + std::string(n) + ">");

  return rewrite_markup(s, " ", [&](std::size_t i) -> std::size_t {
    if (lv.compare(i, 4, "<!--") == 0) {
      const std::size_t c = comment_end.at_or_after(i + 4);
      // Without "-->" the result is npos, so the '<' is copied and scanning goes on with the next
      // byte.
      return c != npos ? c + 3 : npos;
    }
    for (std::size_t n = 0; n < kNames.size(); ++n) {
      const std::size_t after = i + 1 + kNames[n].size();
      if (lv.compare(i + 1, kNames[n].size(), kNames[n]) != 0) continue;
      if (after < lv.size() && is_word_byte(lv[after])) continue;
      const std::size_t g = gt.at_or_after(after);
      if (g == npos) return npos;
      // The element ends at the first matching closer after its opening tag; nesting is not
      // counted.
      const std::size_t c = closers[n].at_or_after(g + 1);
      // The 3 covers "</" and ">": for "head" the closer "</head>" is 4 + 3 = 7 bytes long.
      return c != npos ? c + kNames[n].size() + 3 : npos;
    }
    return npos;
  });
}

// Line breaks for <br> and the ends of block elements.
std::string break_blocks(std::string_view s) {
  static constexpr std::array<std::string_view, 18> kTags{
      "br", "/p", "/div", "/li", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6", "/tr", "/section", "/article",
      "/header", "/footer", "/ul", "/ol", "/blockquote"};
  return rewrite_markup(s, "\n", [&](std::size_t i) -> std::size_t {
    // White space is accepted after '<', after the name and around a closing slash, so "< br / >"
    // counts as a break.
    std::size_t j = i + 1;
    while (j < s.size() && is_re_space(s[j])) ++j;
    for (auto tag : kTags) {
      if (!ieq_at(s, j, tag)) continue;
      std::size_t k = j + tag.size();
      while (k < s.size() && is_re_space(s[k])) ++k;
      if (k < s.size() && s[k] == '/') ++k;
      while (k < s.size() && is_re_space(s[k])) ++k;
      // Requiring '>' here keeps "/p" from matching "</pre>". A "<br>" with attributes does not
      // match either; replace_tags later removes it without a line break.
      if (k < s.size() && s[k] == '>') return k + 1;
    }
    return npos;
  });
}

// Every "<...>" with at least one character inside replaced by `with`.
std::string replace_tags(std::string_view s, std::string_view with) {
  NextFinder gt(s, ">");
  return rewrite_markup(s, with, [&](std::size_t i) -> std::size_t {
    // An empty "<>" is not a tag and stays in the text, as does a '<' with no '>' anywhere after
    // it.
    if (i + 1 >= s.size() || s[i + 1] == '>') return npos;
    const std::size_t g = gt.at_or_after(i + 1);
    return g != npos ? g + 1 : npos;
  });
}

// Appends `s` with white space runs folded. A space is written only when a later word follows, so
// trailing space never reaches `out`, and all-blank input appends nothing, which html_page_to_text
// relies on to spot blank lines. What `out` held before is ignored: no space is put between it and
// the new text.
void append_collapsed(std::string& out, std::string_view s) {
  bool pending_space = false;
  bool wrote = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t w = white_space_len(s, i);
    if (w > 0) {
      pending_space = true;
      i += w;
      continue;
    }
    if (pending_space && wrote) out.push_back(' ');
    wrote = true;
    pending_space = false;
    const std::size_t start = i;
    // Stepping by single bytes is enough, because a UTF-8 continuation byte can never look like
    // the start of a white space character.
    ++i;
    while (i < s.size() && white_space_len(s, i) == 0) ++i;
    out.append(s.substr(start, i - start));
  }
}

}  // namespace

std::string decode_html_entities(std::string_view text) { return decode_numeric(decode_named(text)); }

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_collapsed(out, text);
  return out;
}

std::optional<std::string> html_title(std::string_view page) {
  const std::string low = text::to_lower_ascii(page);
  const std::string_view lv(low);
  std::size_t pos = 0;
  while ((pos = lv.find("<title", pos)) != npos) {
    const std::size_t after = pos + 6;
    // Skips longer names such as "<titlebar" and goes on looking for a real title.
    if (after < lv.size() && is_word_byte(lv[after])) {
      pos = after;
      continue;
    }
    const std::size_t g = lv.find('>', after);
    if (g == npos) return std::nullopt;
    const std::size_t close = lv.find("</title>", g + 1);
    if (close == npos) return std::nullopt;
    std::string title = collapse_white_space(decode_html_entities(page.substr(g + 1, close - g - 1)));
    // An empty first title ends the search; later title elements are not tried.
    if (title.empty()) return std::nullopt;
    return title;
  }
  return std::nullopt;
}

std::string html_page_to_text(std::string_view page) {
  // Read from the raw page, because drop_invisible removes the head element along with the title
  // in it.
  const std::optional<std::string> title = html_title(page);
  const std::string decoded = decode_html_entities(replace_tags(break_blocks(drop_invisible(page)), ""));

  std::string assembled;
  assembled.reserve(decoded.size());
  bool gap = false;
  std::size_t start = 0;
  // The test is <= so that the text after the last newline is handled too; there nl equals the
  // size, start becomes size + 1 and the loop ends.
  while (start <= decoded.size()) {
    std::size_t nl = decoded.find('\n', start);
    if (nl == npos) nl = decoded.size();
    const std::size_t before = assembled.size();
    // The separator is added before knowing whether this line has content; if it has none, the
    // resize below takes it back. So "a\n\n\nb" becomes "a\n\nb\n": the two blank lines set the
    // flag once and "b" writes the single empty line.
    if (gap) assembled.push_back('\n');
    const std::size_t line_start = assembled.size();
    append_collapsed(assembled, std::string_view(decoded).substr(start, nl - start));
    if (assembled.size() == line_start) {
      assembled.resize(before);
      // Blank lines before the first text leave the flag unset, so the output never begins with an
      // empty line.
      if (before > 0) gap = true;
    } else {
      assembled.push_back('\n');
      gap = false;
    }
    start = nl + 1;
  }
  std::string body(text::trim(assembled));
  // A plain prefix test: with title "Home" and a body starting "Home page", no heading is added.
  if (title && body.compare(0, title->size(), *title) != 0) return "# " + *title + "\n\n" + body;
  return body;
}

std::string html_fragment_to_text(std::string_view fragment) {
  // Tags become spaces here so that words separated only by tags stay apart; the collapse then
  // removes the extra ones.
  return collapse_white_space(decode_html_entities(replace_tags(fragment, " ")));
}

bool looks_like_html(std::string_view body) {
  // The short names include the byte that follows them, so "<pre" does not count as "<p". A marker
  // counts wherever it stands in the body.
  static constexpr std::array<std::string_view, 8> kMarkers{"<!doctype html", "<html", "<body", "<div",
                                                             "<p>",           "<p ",   "<span", "<a "};
  const std::string low = text::to_lower_ascii(body);
  for (auto m : kMarkers) {
    if (low.find(m) != npos) return true;
  }
  return false;
}

}  // namespace vessarin::tools::web
