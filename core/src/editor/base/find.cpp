/*
 * Finds a query in a text, caches the matches, and moves selections or edits the document by them.
 * A plain case-sensitive query is searched byte by byte, and anything else goes through PCRE2;
 * both work on UTF-8 byte offsets and turn them into the character positions that documents and
 * selections use. The cache is keyed by revision, query and options, so a list is valid for one
 * state of the text. The replacing functions take such a list from their caller and allow for it
 * being older than the document.
 */
#include "editor/base/find.hpp"

#include <algorithm>
#include <limits>

#include "editor/base/motion.hpp"
#include "editor/base/unicode.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx, so the top two bits identify
// them.
bool find_is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Counts the bytes that start a character: "é" is the two bytes C3 A9 and counts as one.
std::size_t find_count_chars(std::string_view bytes) {
  std::size_t n = 0;
  for (const char c : bytes) n += find_is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return n;
}

// Byte offsets to character indices, counted on from the last offset asked
// for: the matches come in order, so the whole text is counted once.
class FindCharCounter {
 public:
  explicit FindCharCounter(std::string_view text) : text_(text) {}
  // Offsets must not go backwards, or the unsigned difference wraps round. In "aéb", at(1) gives
  // 1, and at(3) then counts just the two bytes of "é" and gives 2.
  std::size_t at(std::size_t byte) {
    chars_ += find_count_chars(text_.substr(byte_, byte - byte_));
    byte_ = byte;
    return chars_;
  }

 private:
  std::string_view text_;
  std::size_t byte_ = 0;
  std::size_t chars_ = 0;
};

// The character that begins at `byte` or ends right before it.
char32_t find_char_after(std::string_view text, std::size_t byte) {
  // Needs `byte` to lie before the end of the text. The loop takes in continuation bytes up to the
  // four that a UTF-8 character can have.
  std::size_t end = byte + 1;
  while (end < text.size() && end - byte < 4 && find_is_continuation(static_cast<unsigned char>(text[end]))) ++end;
  const std::u32string c = decode_utf8(text.substr(byte, end - byte));
  return c.empty() ? U'\uFFFD' : c.front();
}
char32_t find_char_before(std::string_view text, std::size_t byte) {
  // Needs `byte` to be above 0. It steps back over continuation bytes to the first byte of the
  // character.
  std::size_t begin = byte - 1;
  while (begin > 0 && byte - begin < 4 && find_is_continuation(static_cast<unsigned char>(text[begin]))) --begin;
  const std::u32string c = decode_utf8(text.substr(begin, byte - begin));
  return c.empty() ? U'\uFFFD' : c.back();
}

// Looks at the neighbours outside the match, not at the match itself; the start and end of the
// text count as boundaries. "cat" inside "concat" is refused because of the "n" before it.
bool find_word_bounded(std::string_view text, std::size_t begin, std::size_t end) {
  if (begin > 0 && is_word_char(find_char_before(text, begin))) return false;
  if (end < text.size() && is_word_char(find_char_after(text, end))) return false;
  return true;
}

// Every ASCII character other than a letter or digit gets a backslash, which
// makes it literal in PCRE2 whatever it is; letters, digits and every other
// character are literal as they stand. (Quoting with \Q...\E would end at a
// "\E" inside the query.)
std::string find_escape_literal(std::string_view query) {
  std::string out;
  out.reserve(query.size() * 2);
  for (const char c : query) {
    const auto u = static_cast<unsigned char>(c);
    const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    // "a.b" becomes "a\.b". Letters and digits must stay bare, because a backslash gives many of
    // them a special meaning, and bytes from 0x80 up belong to longer characters that must stay
    // whole.
    if (u < 0x80 && !alnum) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void find_plain(std::vector<FindMatch>& out, std::string_view text, std::string_view query) {
  // Each match has the same bytes as the query, so its length in characters is counted once.
  const std::size_t query_chars = find_count_chars(query);
  FindCharCounter counter(text);
  std::size_t pos = 0;
  while (out.size() < kMaxFindMatches) {
    const std::size_t at = text.find(query, pos);
    if (at == std::string_view::npos) break;
    const std::size_t start = counter.at(at);
    out.push_back({start, start + query_chars});
    // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2. The query must not be empty, or
    // the position would not advance; find_rebuild sees to that.
    pos = at + query.size();
  }
}

std::optional<std::string> find_pattern(std::vector<FindMatch>& out, std::string_view text, std::string_view query,
                                        const FindOptions& options) {
  const std::string pattern = options.regex ? std::string(query) : find_escape_literal(query);
  rx::Pcre2Options compile;
  compile.case_insensitive = !options.match_case;
  // UTF mode matches whole characters rather than bytes, and ucp makes classes such as \w follow
  // Unicode properties.
  compile.utf = true;
  compile.ucp = true;
  // With multiline off, ^ and $ refer to the whole text and not to each line; with dotall off, a
  // dot stops at a newline.
  compile.multiline = false;
  compile.dotall = false;
  auto re = rx::Pcre2Regex::compile(pattern, compile);
  if (!re) return "Invalid regex: " + re.error().message;
  FindCharCounter counter(text);
  std::size_t behind = 0;  // the end of the last match taken
  const Status walked = re.value().try_each(text, [&](const rx::Match& m) {
    // A match reported before the last one's end (\K tricks) is not taken.
    if (m.begin == m.end || m.begin < behind) return true;
    // Returning true goes on to the next match, so a refused one neither ends the search nor
    // counts towards the limit.
    if (options.whole_word && !find_word_bounded(text, m.begin, m.end)) return true;
    // The start must be converted before the end, as the counter runs forward. Skipping matches
    // that begin before `behind` keeps this order from one match to the next.
    const std::size_t start = counter.at(m.begin);
    out.push_back({start, counter.at(m.end)});
    behind = m.end;
    return out.size() < kMaxFindMatches;
  });
  if (!walked.ok()) {
    // A search cut short by a limit would show a partial list as if complete.
    out.clear();
    return "Invalid regex: " + walked.error().message;
  }
  return std::nullopt;
}

bool find_needs_refresh(const FindState& state, std::uint64_t revision, std::string_view query,
                        const FindOptions& options) {
  return state.revision != revision || state.query != query || !(state.options == options);
}

FindMatchList find_rebuild(FindState& state, std::string_view text, std::uint64_t revision, std::string_view query,
                           const FindOptions& options) {
  // Stores the query as given, not the repaired form searched below, so that asking again with the
  // same bytes hits the cache.
  state.query = std::string(query);
  state.options = options;
  state.revision = revision;
  state.error.reset();
  // A new vector is built each time instead of refilling the old one, so a caller still holding
  // the previous list keeps it unchanged.
  auto list = std::make_shared<std::vector<FindMatch>>();
  // A query from outside (a search result's text) may not be UTF-8: its
  // stray bytes would match inside a character of the text.
  const std::string valid = text::is_valid_utf8(query) ? std::string() : text::lossy_utf8(query);
  const std::string_view searched = valid.empty() ? query : std::string_view(valid);
  // An empty query gives an empty list and no error.
  if (!searched.empty()) {
    if (!options.regex && !options.whole_word && options.match_case) {
      find_plain(*list, text, searched);
    } else {
      state.error = find_pattern(*list, text, searched, options);
    }
  }
  state.matches = std::move(list);
  return state.matches;
}

std::size_t find_saturating_add(std::size_t a, std::size_t b) {
  // Compares with the room that is left, because a + b itself could already have wrapped.
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

}  // namespace

FindMatchList find_matches(FindState& state, std::string_view text, std::uint64_t revision, std::string_view query,
                           const FindOptions& options) {
  // The text is not compared, so a caller must pass a different revision whenever the text
  // differs.
  if (!find_needs_refresh(state, revision, query, options)) return state.matches;
  return find_rebuild(state, text, revision, query, options);
}

FindMatchList find_matches(FindState& state, const EditorDocument& doc, std::string_view query,
                           const FindOptions& options) {
  // Tested here, before the document is turned into UTF-8, so a cached answer does not cost a copy
  // of the whole text.
  if (!find_needs_refresh(state, doc.version(), query, options)) return state.matches;
  return find_rebuild(state, doc.to_utf8(), doc.version(), query, options);
}

void select_range(ViewSelections& sel, std::size_t start, std::size_t end, bool both) {
  sel.set_selection_ranges({SelectionRange{start, end}}, std::numeric_limits<std::size_t>::max());
  sel.reveal_caret = true;
  sel.reveal_mode = both ? RevealMode::Both : RevealMode::Vertical;
  sel.blink_reset = true;
}

void go_to_line(ViewSelections& sel, const EditorDocument& doc, std::size_t line) {
  const std::size_t target = std::min(std::max<std::size_t>(line, 1) - 1, doc.line_count() - 1);
  const std::size_t start = doc.line_start(target);
  select_range(sel, start, start, false);
}

void replace_current_match(EditorDocument& doc, ViewSelections& sel, const std::vector<FindMatch>& matches,
                           std::size_t current, std::string_view replacement) {
  // Also covers an empty list, where no index is valid.
  if (current >= matches.size()) return;
  const FindMatch m = matches[current];
  const std::u32string text = decode_utf8(replacement);
  doc.begin_edit(sel.snapshot());
  const std::size_t start = std::min(m.start, doc.size());
  doc.replace_range(start, m.end, std::u32string_view(text));
  // Selects the replacement before end_edit, so the snapshot passed there is the selection after
  // the edit.
  select_range(sel, start, start + text.size(), true);
  doc.end_edit(sel.snapshot());
}

// Moves each selection end to where it belongs once every match has been replaced by text of the
// given length.
SelectionSnapshot map_selections_through(SelectionSnapshot selections, const std::vector<FindMatch>& matches,
                                         std::size_t replacement_chars) {
  std::vector<FindMatch> edits = matches;
  if (!std::is_sorted(edits.begin(), edits.end(), [](const FindMatch& a, const FindMatch& b) { return a.start < b.start; })) {
    std::stable_sort(edits.begin(), edits.end(), [](const FindMatch& a, const FindMatch& b) { return a.start < b.start; });
  }
  const auto map = [&](std::size_t p) {
    // Runs from the last match to the first, so a shift does not disturb comparisons with earlier
    // matches. With matches 2-5 and 8-11 and a replacement of 1 character, position 12 becomes 10
    // and then 8.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
      const std::size_t old_len = it->end - it->start;
      if (p > it->start && p < it->end) {
        // A position strictly inside a match goes to the end of its replacement; one exactly at
        // the start is not moved by that match.
        p = find_saturating_add(it->start, replacement_chars);
      } else if (p >= it->end) {
        // Growth and shrinkage are handled apart because the lengths are unsigned and a negative
        // difference would wrap.
        p = replacement_chars >= old_len ? find_saturating_add(p, replacement_chars - old_len)
                                         : p - std::min(p, old_len - replacement_chars);
      }
    }
    return p;
  };
  for (SelectionRange& r : selections) {
    r.anchor = map(r.anchor);
    r.head = map(r.head);
  }
  return selections;
}

void replace_all_matches(EditorDocument& doc, ViewSelections& sel, const std::vector<FindMatch>& matches,
                         std::string_view query, std::string_view replacement) {
  if (query.empty()) return;
  const std::u32string text = decode_utf8(replacement);
  const SelectionSnapshot before = sel.snapshot();
  // Mapped before the edit, while the selections still refer to the old text.
  const SelectionSnapshot mapped = map_selections_through(before, matches, text.size());
  // A list older than the text may reach past its end or overlap itself
  // once clamped: what is kept never overlaps.
  const std::size_t length = doc.size();
  std::vector<FindMatch> ranges;
  ranges.reserve(matches.size());
  for (const FindMatch& m : matches) {
    const FindMatch r{std::min(m.start, length), std::min(m.end, length)};
    // An empty range is kept if there is text to insert, and dropped if the replacement is empty
    // too, as it would change nothing.
    if (r.start > r.end || (text.empty() && r.start == r.end)) continue;
    ranges.push_back(r);
  }
  // Later ranges come first, so replacing one does not move those still to come. At equal starts
  // the longer range comes first.
  std::sort(ranges.begin(), ranges.end(), [](const FindMatch& a, const FindMatch& b) {
    return a.start != b.start ? a.start > b.start : a.end > b.end;
  });
  std::vector<FindMatch> kept;
  kept.reserve(ranges.size());
  for (const FindMatch& r : ranges) {
    // The last range kept has the lowest start so far, so one comparison is enough. After 8-11,
    // the range 4-9 is dropped because 9 is above 8, while 2-5 is kept; ranges that merely touch
    // are allowed.
    if (!kept.empty() && r.end > kept.back().start) continue;
    kept.push_back(r);
  }
  // With nothing left to replace, no edit is begun.
  if (!kept.empty()) {
    std::vector<std::pair<std::size_t, std::size_t>> descending;
    descending.reserve(kept.size());
    for (const FindMatch& r : kept) descending.emplace_back(r.start, r.end);
    doc.begin_edit(before);
    doc.replace_ranges(descending, text);
    doc.end_edit(mapped);
  }
  // Uses the length after the replacement, which is the text the mapped positions refer to.
  sel.set_selection_ranges(mapped, doc.size());
}

void find_step(FindBar& bar, const EditorDocument& doc, ViewSelections& sel, bool backwards) {
  const FindMatchList list = bar.refresh(doc);
  const std::size_t n = list->size();
  if (n == 0) return;
  // The index is reduced first because the list may have shrunk since the last step. Going back
  // adds n - 1 instead of subtracting 1, which avoids unsigned wrap: with 3 matches, index 0 goes
  // back to (0 + 2) % 3 = 2.
  bar.current = (bar.current % n + (backwards ? n - 1 : 1)) % n;
  const FindMatch& m = (*list)[bar.current];
  select_range(sel, m.start, m.end, true);
}

void reveal_line(FindBar& bar, const EditorDocument& doc, ViewSelections& sel, std::optional<std::size_t> line,
                 std::optional<std::string_view> needle) {
  if (!line) return;
  const std::string_view trimmed = needle ? text::trim(*needle) : std::string_view();
  // A needle of nothing but white space counts as none, and the find bar is left alone.
  if (trimmed.empty()) {
    go_to_line(sel, doc, *line);
    return;
  }
  bar.query = std::string(trimmed);
  bar.open = true;
  bar.options = FindOptions{false, false, false};
  // Must come after the query and options are set, so that the list belongs to the new search.
  const FindMatchList list = bar.refresh(doc);
  // The line lowered with the full mapping (which may change its length),
  // each lowered character remembering the one it came from.
  const std::size_t target = std::min(std::max<std::size_t>(*line, 1) - 1, doc.line_count() - 1);
  const std::u32string original = doc.line_text(target);
  std::u32string lowered;
  std::vector<std::size_t> origin;
  lowered.reserve(original.size());
  origin.reserve(original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    // One character can lower to several: "İx" gives three, with origins 0, 0 and 1, so an "x"
    // found at lowered index 2 leads back to character 1.
    for (const char32_t c : to_lower(std::u32string_view(&original[i], 1))) {
      lowered.push_back(c);
      origin.push_back(i);
    }
  }
  const std::u32string needle_chars = decode_utf8(trimmed);
  const std::size_t at = lowered.find(to_lower(needle_chars));
  // The line may no longer contain the needle. The caret then goes to the start of the line, and
  // the find bar stays open with the query.
  if (at == std::u32string::npos) {
    go_to_line(sel, doc, *line);
    return;
  }
  const std::size_t start = doc.line_start(target) + origin[at];
  const FindMatch wanted{start, start + needle_chars.size()};
  select_range(sel, wanted.start, wanted.end, true);
  const auto it = std::find(list->begin(), list->end(), wanted);
  // The wanted range can be absent from the list, for instance when the match limit was reached
  // before it. The index then falls back to 0, while the selection stays on the wanted range.
  bar.current = it == list->end() ? 0 : static_cast<std::size_t>(it - list->begin());
}

}  // namespace vessarin::editor
