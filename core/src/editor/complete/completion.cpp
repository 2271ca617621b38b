#include "editor/complete/completion.hpp"

#include <algorithm>

#include "editor/complete/sources.hpp"
#include "editor/motion.hpp"
#include "editor/unicode.hpp"

namespace vessarin::editor::complete {

namespace {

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
  e.insert_text = label;
  e.label = std::move(label);
  e.category = category;
  e.score = score;
  return e;
}

int category_rank(lsp::CompletionCategory category) {
  switch (category) {
    case lsp::CompletionCategory::Text: return 1;
    case lsp::CompletionCategory::Keyword: return 2;
    default: return 3;
  }
}

bool ranks_before(const CompletionEntry& a, const CompletionEntry& b) {
  if (a.score != b.score) return a.score > b.score;
  const int ra = category_rank(a.category);
  const int rb = category_rank(b.category);
  if (ra != rb) return ra > rb;
  if (a.label.size() != b.label.size()) return a.label.size() < b.label.size();
  return a.label < b.label;
}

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
    case C::Text: return {"\xC2\xB7", 0x8C8C8C, 0x828282};
    case C::Keyword: return {"k", 0x0000FF, 0x569CD6};
    case C::Function: return {"\xC6\x92", 0x795E26, 0xDCDCAA};
    case C::Type: return {"T", 0x267F99, 0x4EC9B0};
    case C::Value: return {"v", 0x001080, 0x9CDCFE};
    case C::Field: return {"\xE2\x80\xA2", 0x001080, 0x9CDCFE};
    case C::Module: return {"M", 0x267F99, 0x4EC9B0};
    case C::Snippet: return {"s", 0x881798, 0xC586C0};
  }
  return {"\xC2\xB7", 0x8C8C8C, 0x828282};
}

std::pair<std::size_t, std::string> word_before_caret(const EditorDocument& doc, std::size_t caret) {
  const std::size_t end = std::min(caret, doc.size());
  std::size_t start = end;
  while (start > 0 && is_word_char(doc.char_at(start - 1))) --start;
  return {start, start == end ? std::string() : doc.text().slice_utf8(start, end)};
}

std::optional<std::int32_t> match_completion(std::string_view candidate, std::string_view prefix, bool fuzzy) {
  if (prefix.empty()) return 0;
  const std::string lc = lowered(candidate);
  const std::string lq = lowered(prefix);
  if (lc.starts_with(lq)) return candidate.starts_with(prefix) ? kPrefixSameCase : kPrefixOtherCase;
  if (const std::size_t p = lc.find(lq); p != std::string::npos) {
    return kSubstring - kStep * static_cast<std::int32_t>(std::min(p, kStepCap));
  }
  if (!fuzzy) return std::nullopt;
  const std::u32string c = decode_utf8(lc);
  const std::u32string q = decode_utf8(lq);
  std::size_t at = 0;
  for (const char32_t ch : q) {
    const std::size_t found = c.find(ch, at);
    if (found == std::u32string::npos) return std::nullopt;
    at = found + 1;
  }
  return kFuzzy - kStep * static_cast<std::int32_t>(std::min(q.size(), kStepCap));
}

CompletionState CompletionState::for_document() {
  CompletionState s;
  s.sources = document_sources();
  return s;
}

void CompletionState::update(const EditorDocument& doc, std::size_t caret, bool explicit_ask) {
  auto [start, word] = word_before_caret(doc, caret);
  if (!explicit_ask && (word.empty() || is_ascii_digit(static_cast<unsigned char>(word.front())))) {
    open = false;
    return;
  }
  anchor = start;
  prefix = std::move(word);
  explicit_request = explicit_ask;
  if (explicit_ask) awaiting_results = true;
  refresh(doc, caret);
  if (explicit_ask || !items.empty() || awaiting_results) {
    open = true;
    selected = 0;
    scroll_to_selected = true;
  } else {
    open = false;
  }
}

void CompletionState::refresh(const EditorDocument& doc, std::size_t caret) {
  std::map<std::string, CompletionEntry, std::less<>> entries;
  if (!(awaiting_results && prefix.empty())) {
    CompletionQuery query;
    query.document = &doc;
    query.prefix = prefix;
    query.language = language;
    query.fuzzy = fuzzy_completion;
    query.caret = caret;
    query.anchor = anchor;
    for (const std::unique_ptr<CompletionSource>& source : sources) {
      for (CompletionEntry& e : source->complete(query)) {
        if (!e.label.empty()) insert_entry(entries, std::move(e));
      }
    }
  }
  if (results_anchor && *results_anchor == anchor) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      const CompletionEntry& r = results[i];
      if (r.label.empty()) continue;
      const std::string& key = r.filter_text ? *r.filter_text : r.label;
      if (key == prefix) continue;
      const std::optional<std::int32_t> m = match_completion(key, prefix, fuzzy_completion);
      if (!m) continue;
      CompletionEntry copy = r;
      copy.score = *m - static_cast<std::int32_t>(std::min<std::size_t>(i, kServerPositionPenaltyCap)) + kServerBonus;
      insert_entry(entries, std::move(copy));
    }
  }
  std::vector<CompletionEntry> ranked;
  ranked.reserve(entries.size());
  for (auto& [label, e] : entries) ranked.push_back(std::move(e));
  const std::size_t keep = std::min(ranked.size(), kMaxShownEntries);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), ranks_before);
  ranked.resize(keep);
  items = std::move(ranked);
}

void CompletionState::move_selection(std::int32_t step) {
  const auto n = static_cast<std::int64_t>(items.size());
  if (n == 0) return;
  const std::int64_t s = static_cast<std::int64_t>(std::min<std::size_t>(selected, items.size() - 1)) + step;
  selected = static_cast<std::size_t>(((s % n) + n) % n);
  scroll_to_selected = true;
}

void CompletionState::close() {
  open = false;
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
        for (; k < s.size(); ++k) {
          if (s[k] == '{') ++depth;
          if (s[k] == '}' && --depth == 0) break;
        }
        out.append(s.substr(j + 1, k - (j + 1)));
        i = k < s.size() ? k + 1 : s.size();
      } else {
        const std::size_t close = s.find('}', i + 2);
        i = close == std::string_view::npos ? s.size() : close + 1;
      }
      continue;
    }
    std::size_t j = i + 1;
    while (j < s.size() && is_name(s[j])) ++j;
    i = j;
  }
  return out;
}

namespace {

struct PlannedEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::u32string text;
  bool main = false;
};

std::pair<std::size_t, std::size_t> char_range(const EditorDocument& doc, const lsp::LspRange& r) {
  return {doc.lsp_position_to_char(r.start_line, r.start_character), doc.lsp_position_to_char(r.end_line, r.end_character)};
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
    std::stable_sort(edits.begin(), edits.end(), [](const PlannedEdit& a, const PlannedEdit& b) {
      if (a.start != b.start) return a.start > b.start;
      return a.end > b.end;
    });
  }
  doc.begin_edit(before);
  std::size_t c = edits.front().main ? edits.front().end : 0;
  for (const PlannedEdit& e : edits) {
    if (e.main) c = e.end;
  }
  for (const PlannedEdit& e : edits) {
    const std::size_t h = e.end > e.start ? e.end - e.start : 0;
    const std::size_t k = e.text.size();
    if (e.main) {
      c = e.start + k;
    } else if (c > e.start) {
      c = c < e.start + h ? e.start + k : c - h + k;
    }
    // A reversed range removes nothing and inserts at its start.
    doc.replace_range(e.start, std::max(e.start, e.end), std::u32string_view(e.text));
  }
  c = std::min(c, doc.size());
  SelectionSnapshot after{{c, c}};
  doc.end_edit(after);
  return c;
}

}  // namespace vessarin::editor::complete
