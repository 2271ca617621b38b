/*
 * Builds and ranks the completion list for the word before the caret, and applies a chosen entry
 * to the document. An update finds the word, stores its start and text, and calls refresh, which
 * asks the sources, scores the server's results against the word, merges both by label and keeps
 * the best. Server results count only while their anchor equals the start of the current word.
 * Accepting an entry turns it into one main edit plus its additional edits, applied from the end
 * of the text backwards as one edit group.
 */
#include "editor/complete/completion.hpp"

#include <algorithm>
#include <unordered_map>

#include "editor/base/motion.hpp"
#include "editor/base/unicode.hpp"
#include "editor/complete/sources.hpp"
#include "util/text.hpp"

namespace vessarin::editor::complete {

namespace {

// The kinds of match lie in bands that do not meet: prefixes at 100,000 and above, substrings from
// 50,000 down to 49,600, and fuzzy matches below 25,000 down to 24,600. Changing kStep or kStepCap
// must keep these gaps.
constexpr std::int32_t kPrefixSameCase = 105'000;
constexpr std::int32_t kPrefixOtherCase = 100'000;
constexpr std::int32_t kSubstring = 50'000;
constexpr std::int32_t kFuzzy = 25'000;
constexpr std::int32_t kStep = 10;
constexpr std::size_t kStepCap = 40;

std::string lowered(std::string_view text) { return encode_utf8(to_lower(decode_utf8(text))); }

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

CompletionEntry new_completion_item(std::string label, lsp::CompletionCategory category, std::int32_t score) {
  CompletionEntry e;
  // Copied before the label is moved from on the next line.
  e.insert_text = label;
  e.label = std::move(label);
  e.category = category;
  e.score = score;
  return e;
}

int category_rank(lsp::CompletionCategory category) {
  switch (category) {
    case lsp::CompletionCategory::Text:
      return 1;
    case lsp::CompletionCategory::Keyword:
      return 2;
    default:
      return 3;
  }
}

// Higher score first, then the higher category rank, the shorter label, and byte order. The sort
// in `CompletionState::refresh` spells out the same order and must change together with this one.
bool ranks_before(const CompletionEntry& a, const CompletionEntry& b) {
  if (a.score != b.score) return a.score > b.score;
  const int ra = category_rank(a.category);
  const int rb = category_rank(b.category);
  if (ra != rb) return ra > rb;
  if (a.label.size() != b.label.size()) return a.label.size() < b.label.size();
  return a.label < b.label;
}

// Keeps one entry per label. On equal scores the one that came first stays, so the order of
// insertion matters.
void insert_entry(std::map<std::string, CompletionEntry, std::less<>>& entries, CompletionEntry entry) {
  auto at = entries.find(entry.label);
  if (at == entries.end()) {
    std::string key = entry.label;
    entries.emplace(std::move(key), std::move(entry));
  } else if (entry.score > at->second.score) {
    at->second = std::move(entry);
  }
}

CompletionBadge badge_of(lsp::CompletionCategory category) {
  using C = lsp::CompletionCategory;
  switch (category) {
    case C::Text:
      return {"\xC2\xB7", 0x8C8C8C, 0x828282};
    case C::Keyword:
      return {"k", 0x0000FF, 0x569CD6};
    case C::Function:
      return {"\xC6\x92", 0x795E26, 0xDCDCAA};
    case C::Type:
      return {"T", 0x267F99, 0x4EC9B0};
    case C::Value:
      return {"v", 0x001080, 0x9CDCFE};
    case C::Field:
      return {"\xE2\x80\xA2", 0x001080, 0x9CDCFE};
    case C::Module:
      return {"M", 0x267F99, 0x4EC9B0};
    case C::Snippet:
      return {"s", 0x881798, 0xC586C0};
  }
  // Reached just for a value outside the enumerators; it gets the badge of plain text.
  return {"\xC2\xB7", 0x8C8C8C, 0x828282};
}

// Looks only to the left, so a caret inside a word yields the part before it: if is_word_char
// rejects the space, "foo bar" with the caret at 6 gives start 4 and "ba". Without a word the
// start is the caret itself and the text is empty.
std::pair<std::size_t, std::string> word_before_caret(const EditorDocument& doc, std::size_t caret) {
  const std::size_t end = std::min(caret, doc.size());
  std::size_t start = end;
  while (start > 0 && is_word_char(doc.char_at(start - 1))) --start;
  return {start, start == end ? std::string() : doc.text().slice_utf8(start, end)};
}

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// Lower-cases into `out`: ASCII by a table (its full lower case is its
// simple one), anything else through the Unicode mapping.
void lower_into(std::string_view text, std::string& out) {
  if (is_ascii(text)) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return;
  }
  out = lowered(text);
}

}  // namespace

// Does the work on the prefix once, so that one matcher can be run over many candidates.
CompletionMatcher::CompletionMatcher(std::string_view prefix, bool fuzzy) : prefix_(prefix), fuzzy_(fuzzy) {
  lower_into(prefix, lowered_);
  lowered_chars_ = decode_utf8(lowered_);
  // Tested on the lowered form, which can be ASCII when the prefix is not: the Kelvin sign U+212A
  // becomes a plain k.
  ascii_prefix_ = is_ascii(lowered_);
}

std::optional<std::int32_t> CompletionMatcher::operator()(std::string_view candidate) const {
  // An empty prefix matches every candidate with score 0, so any order has to come from what the
  // caller adds.
  if (prefix_.empty()) return 0;
  // Gives the same scores as the general path below, but without allocating a lowered copy. Fuzzy
  // matching goes to the general path.
  if (!fuzzy_ && ascii_prefix_ && is_ascii(candidate)) {
    // Both ASCII: compared in place, lowering as it goes.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto same = [&](char a, char b) { return lower(a) == b; };
    // std::equal below takes no end for the candidate, so a shorter one would be read past its
    // end.
    if (candidate.size() < lowered_.size()) return std::nullopt;
    // `same` lowers just its first argument, which has to be the candidate's character, so the
    // lambda swaps the two.
    if (std::equal(lowered_.begin(), lowered_.end(), candidate.begin(), [&](char l, char c) { return same(c, l); })) {
      return candidate.starts_with(prefix_) ? kPrefixSameCase : kPrefixOtherCase;
    }
    const auto at = std::search(candidate.begin(), candidate.end(), lowered_.begin(), lowered_.end(), same);
    if (at == candidate.end()) return std::nullopt;
    const auto p = static_cast<std::size_t>(at - candidate.begin());
    // An earlier match scores higher, down to the cap: "set" in "offset" starts at 3 and gives
    // 50,000 - 30 = 49,970.
    return kSubstring - kStep * static_cast<std::int32_t>(std::min(p, kStepCap));
  }
  std::string lc;
  lower_into(candidate, lc);
  if (lc.starts_with(lowered_)) return candidate.starts_with(prefix_) ? kPrefixSameCase : kPrefixOtherCase;
  if (lc.size() < lowered_.size() && !fuzzy_) return std::nullopt;
  // The position is counted in bytes of the lowered candidate, so a non-ASCII character before the
  // match costs more than one step.
  if (const std::size_t p = lc.find(lowered_); p != std::string::npos) {
    return kSubstring - kStep * static_cast<std::int32_t>(std::min(p, kStepCap));
  }
  if (!fuzzy_) return std::nullopt;
  const std::u32string c = decode_utf8(lc);
  std::size_t at = 0;
  // The prefix characters must occur in order, with gaps allowed. The search goes on after each
  // hit, so a doubled letter needs two occurrences. "gvn" is found in "get_value_name" at 0, 4 and
  // 10.
  for (const char32_t ch : lowered_chars_) {
    const std::size_t found = c.find(ch, at);
    if (found == std::u32string::npos) return std::nullopt;
    at = found + 1;
  }
  // Depends on the prefix length alone, so all fuzzy matches of one prefix tie here and are
  // ordered by what comes after the score.
  return kFuzzy - kStep * static_cast<std::int32_t>(std::min(lowered_chars_.size(), kStepCap));
}

// Prepares the prefix anew on each call; a loop over candidates should keep one CompletionMatcher.
std::optional<std::int32_t> match_completion(std::string_view candidate, std::string_view prefix, bool fuzzy) {
  return CompletionMatcher(prefix, fuzzy)(candidate);
}

CompletionState CompletionState::for_document() {
  CompletionState s;
  s.sources = document_sources();
  return s;
}

void CompletionState::update(const EditorDocument& doc, std::size_t caret, bool explicit_ask) {
  auto [start, word] = word_before_caret(doc, caret);
  // Without an explicit request, an empty word or one that starts like a number closes the list.
  // The first byte is enough, since no byte of a multi-byte character is an ASCII digit.
  if (!explicit_ask && (word.empty() || is_ascii_digit(static_cast<unsigned char>(word.front())))) {
    open = false;
    unanswered_anchor.reset();
    return;
  }
  // refresh reads the anchor, the prefix and awaiting_results, so they must be set before it is
  // called.
  anchor = start;
  prefix = std::move(word);
  explicit_request = explicit_ask;
  if (explicit_ask) awaiting_results = true;
  refresh(doc, caret);
  // An explicit request, or results still awaited, keeps the list open even when it has no entries
  // yet.
  if (explicit_ask || !items.empty() || awaiting_results) {
    open = true;
    selected = 0;
    scroll_to_selected = true;
    unanswered_anchor.reset();
  } else {
    open = false;
    // Remembers the word start for which nothing was found; it is cleared when the list opens or
    // closes, or when the caret has no usable word.
    unanswered_anchor = anchor;
  }
}

bool CompletionState::take_scans() {
  bool any = false;
  // The call stands before `|| any` so that each source is asked; the other way round, the first
  // true would skip the rest.
  for (const std::unique_ptr<CompletionSource>& source : sources) any = source->take_scan() || any;
  return any;
}

void CompletionState::refresh(const EditorDocument& doc, std::size_t caret) {
  // Candidates point into the sources' answers and the server's results;
  // only the entries shown are copied. Merged by label: a known label is
  // replaced only by a strictly higher score.
  struct Candidate {
    const CompletionEntry* entry = nullptr;
    std::int32_t score = 0;
  };
  // Owns the entries that the candidates point to and whose labels are the keys of `merged`, so it
  // must live until the shown entries have been copied.
  std::vector<std::vector<CompletionEntry>> answers;
  std::unordered_map<std::string_view, Candidate> merged;
  // A label of white space alone would show as an invisible row.
  const auto put = [&](const CompletionEntry& e, std::int32_t score) {
    if (text::is_blank(e.label)) return;
    auto [at, added] = merged.try_emplace(std::string_view(e.label), Candidate{&e, score});
    if (!added && score > at->second.score) at->second = Candidate{&e, score};
  };
  // While an explicit request without a prefix awaits the server, the sources are not asked and
  // their entries stay out of the list.
  if (!(awaiting_results && prefix.empty())) {
    CompletionQuery query;
    query.document = &doc;
    query.prefix = prefix;
    query.language = language;
    query.fuzzy = fuzzy_completion;
    query.caret = caret;
    query.anchor = anchor;
    query.runner = scan_runner ? &scan_runner : nullptr;
    answers.reserve(sources.size());
    for (const std::unique_ptr<CompletionSource>& source : sources) {
      answers.push_back(source->complete(query));
      for (const CompletionEntry& e : answers.back()) put(e, e.score);
    }
  }
  // Typing on within a word leaves its start unchanged, so results already received are filtered
  // again with the longer prefix. After a move to another word they are ignored.
  if (results_anchor && *results_anchor == anchor) {
    merged.reserve(merged.size() + results.size());
    const CompletionMatcher matcher(prefix, fuzzy_completion);
    for (std::size_t i = 0; i < results.size(); ++i) {
      const CompletionEntry& r = results[i];
      const std::string& key = r.filter_text ? *r.filter_text : r.label;
      // A result equal to the typed word would add nothing.
      if (key == prefix) continue;
      const std::optional<std::int32_t> m = matcher(key);
      if (!m) continue;
      // The server's own order breaks ties: the first result loses nothing and each later one
      // loses a point more, up to the cap.
      put(r, *m - static_cast<std::int32_t>(std::min<std::size_t>(i, kServerPositionPenaltyCap)) + kServerBonus);
    }
  }
  std::vector<Candidate> ranked;
  ranked.reserve(merged.size());
  for (const auto& [label, c] : merged) ranked.push_back(c);
  const std::size_t keep = std::min(ranked.size(), kMaxShownEntries);
  // Only the shown part is sorted. Labels are unique after the merge, so the comparison never ties
  // and the hash map's order cannot show through.
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(),
                    [](const Candidate& a, const Candidate& b) {
                      // Compares the candidate's score, not the entry's, because for server
                      // results the score was computed in this call.
                      if (a.score != b.score) return a.score > b.score;
                      const int ra = category_rank(a.entry->category);
                      const int rb = category_rank(b.entry->category);
                      if (ra != rb) return ra > rb;
                      const std::string& la = a.entry->label;
                      const std::string& lb = b.entry->label;
                      if (la.size() != lb.size()) return la.size() < lb.size();
                      return la < lb;
                    });
  std::vector<CompletionEntry> shown;
  shown.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    shown.push_back(*ranked[i].entry);
    // Stores the score used for ranking in the copy; the source's entry stays unchanged.
    shown.back().score = ranked[i].score;
  }
  items = std::move(shown);
}

void CompletionState::move_selection(std::int32_t step) {
  const auto n = static_cast<std::int64_t>(items.size());
  if (n == 0) return;
  // The selection may point past the end after a refresh that shortened the list, so it is first
  // brought back to the last entry.
  const std::int64_t s = static_cast<std::int64_t>(std::min<std::size_t>(selected, items.size() - 1)) + step;
  // The remainder of a negative number is negative in C++, hence the added n: with 5 entries, one
  // step up from 0 gives -1, then 4.
  selected = static_cast<std::size_t>(((s % n) + n) % n);
  scroll_to_selected = true;
}

// Also drops the server's results, so the next list does not reuse them. The anchor, prefix and
// selection keep their old values until the next update sets them.
void CompletionState::close() {
  open = false;
  unanswered_anchor.reset();
  explicit_request = false;
  awaiting_results = false;
  items.clear();
  clear_results();
}

void CompletionState::clear_results() {
  results.clear();
  results_anchor.reset();
  awaiting_results = false;
  results_incomplete = false;
}

// Reduces a snippet to plain text in one pass: tab stops vanish and placeholders leave their
// default text, so "foo(${1:x}, $2)$0" becomes "foo(x, )". The marks are ASCII, so going byte by
// byte leaves UTF-8 text whole.
std::string snippet_to_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto is_name = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      // A backslash makes the next byte literal, so "\$" gives a dollar sign; at the very end it
      // stands for itself.
      if (i + 1 < s.size()) {
        out += s[i + 1];
        i += 2;
      } else {
        out += '\\';
        ++i;
      }
      continue;
    }
    if (c != '$') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) break;
    if (s[i + 1] == '{') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      if (j > i + 2 && j < s.size() && s[j] == ':') {
        // A placeholder: its text up to the matching brace, copied raw.
        std::size_t depth = 1;
        std::size_t k = j + 1;
        // Counts nested braces, so the placeholder ends at its own closing brace. If that is
        // missing, the rest of the text is taken.
        for (; k < s.size(); ++k) {
          if (s[k] == '{') ++depth;
          if (s[k] == '}' && --depth == 0) break;
        }
        out.append(s.substr(j + 1, k - (j + 1)));
        i = k < s.size() ? k + 1 : s.size();
      } else {
        // Other braced forms, such as "${1}", are dropped up to the first closing brace, or to the
        // end when there is none.
        const std::size_t close = s.find('}', i + 2);
        i = close == std::string_view::npos ? s.size() : close + 1;
      }
      continue;
    }
    // Drops the dollar sign and the name or number after it. When no name follows, just the dollar
    // sign goes and the next character is read as usual.
    std::size_t j = i + 1;
    while (j < s.size() && is_name(s[j])) ++j;
    i = j;
  }
  return out;
}

namespace {

// One replacement, with offsets in characters of the text as it was before any of the edits.
// `main` marks the one that the caret follows.
struct PlannedEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::u32string text;
  bool main = false;
};

// Server positions refer to the unedited text, so they have to be converted before the first
// replacement.
std::pair<std::size_t, std::size_t> char_range(const EditorDocument& doc, const lsp::LspRange& r) {
  return {doc.lsp_position_to_char(r.start_line, r.start_character),
          doc.lsp_position_to_char(r.end_line, r.end_character)};
}

}  // namespace

std::size_t apply_completion_edits(EditorDocument& doc, const SelectionSnapshot& before, std::size_t caret,
                                   std::size_t anchor, const CompletionEntry& entry) {
  caret = std::min(caret, doc.size());
  std::string text = entry.text_edit ? entry.text_edit->new_text : entry.insert_text;
  if (entry.is_snippet) text = snippet_to_text(text);
  std::vector<PlannedEdit> edits;
  PlannedEdit main;
  main.main = true;
  main.text = decode_utf8(text);
  if (entry.text_edit) {
    std::tie(main.start, main.end) = char_range(doc, entry.text_edit->range);
  } else {
    // An anchor beyond the caret gives an empty range at the caret, so the text is inserted and
    // nothing is removed.
    main.start = std::min(caret, anchor);
    main.end = caret;
  }
  edits.push_back(std::move(main));
  for (const lsp::LspCompletionEdit& extra : entry.additional_edits) {
    PlannedEdit e;
    std::tie(e.start, e.end) = char_range(doc, extra.range);
    e.text = decode_utf8(extra.new_text);
    edits.push_back(std::move(e));
  }
  if (edits.size() > 1) {
    // Working from the end backwards keeps the offsets of the edits still to come valid. At equal
    // starts the longer range goes first, and the stable sort keeps the main edit, added first,
    // ahead of extras with the same range, whose text then lands before it.
    std::stable_sort(edits.begin(), edits.end(), [](const PlannedEdit& a, const PlannedEdit& b) {
      if (a.start != b.start) return a.start > b.start;
      return a.end > b.end;
    });
  }
  doc.begin_edit(before);
  // `c` follows the caret through the edits, starting at the end of the main range in the old
  // text.
  std::size_t c = edits.front().main ? edits.front().end : 0;
  for (const PlannedEdit& e : edits) {
    if (e.main) c = e.end;
  }
  for (const PlannedEdit& e : edits) {
    const std::size_t h = e.end > e.start ? e.end - e.start : 0;
    const std::size_t k = e.text.size();
    if (e.main) {
      // From here the caret sits after the inserted text. Replacing [20, 23) with 5 characters
      // puts it at 25; a later insertion of 10 characters at 0 moves it to 35.
      c = e.start + k;
    } else if (c > e.start) {
      // A caret inside a replaced range goes to the end of the replacement. Otherwise c is at
      // least e.start + h, so the unsigned subtraction cannot wrap.
      c = c < e.start + h ? e.start + k : c - h + k;
    }
    // A reversed range removes nothing and inserts at its start.
    doc.replace_range(e.start, std::max(e.start, e.end), std::u32string_view(e.text));
  }
  c = std::min(c, doc.size());
  // Redo and the caller get a single caret; other carets in `before` are kept only for undo.
  SelectionSnapshot after{{c, c}};
  doc.end_edit(after);
  return c;
}

}  // namespace vessarin::editor::complete
