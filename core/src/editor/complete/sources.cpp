/*
 * Answers a completion query out of the open document by counting its words, filtering a fixed
 * keyword list and running a tags query over its syntax tree. Given a runner, the word and symbol
 * functions first take back a finished scan, start a new one if none is pending and the document
 * has moved on, then score whatever list they hold. A job hands its result over through a
 * mutex-guarded slot, so the lists being scored change on the calling thread alone. The bonuses
 * rank origins for equal matches: a definition beats a reference, which beats a keyword, which
 * beats a plain word.
 */
#include "editor/complete/sources.hpp"

#include <algorithm>
#include <functional>

#include "editor/base/motion.hpp"
#include "editor/base/unicode.hpp"
#include "editor/highlight/reparse.hpp"
#include "editor/symbols/tree_symbols.hpp"
#include "util/text.hpp"

namespace vessarin::editor::complete {

namespace {

// Tests ASCII digits alone; `count_word` uses it to drop number-like words such as "2nd".
bool is_leading_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// These lists have static storage, so the spans `keywords_for_language` returns into them stay
// valid for the whole run.
constexpr std::string_view kC[] = {"auto",     "break",  "case",     "char",   "const",    "continue", "default",
                                   "do",       "double", "else",     "enum",   "extern",   "float",    "for",
                                   "goto",     "if",     "int",      "long",   "register", "return",   "short",
                                   "signed",   "sizeof", "static",   "struct", "switch",   "typedef",  "union",
                                   "unsigned", "void",   "volatile", "while"};
constexpr std::string_view kCpp[] = {
    "auto",      "bool",    "break",    "case",     "catch",    "char",      "class",   "const",    "constexpr",
    "continue",  "default", "delete",   "do",       "double",   "else",      "enum",    "explicit", "extern",
    "false",     "float",   "for",      "friend",   "if",       "inline",    "int",     "long",     "mutable",
    "namespace", "new",     "nullptr",  "operator", "private",  "protected", "public",  "return",   "short",
    "signed",    "sizeof",  "static",   "struct",   "switch",   "template",  "this",    "throw",    "true",
    "try",       "typedef", "typename", "union",    "unsigned", "using",     "virtual", "void",     "while"};
// The test against the typed prefix is case-sensitive while matching is not, so typing "self"
// leaves out that spelling but still offers "Self".
constexpr std::string_view kRust[] = {"as",   "async",  "await",  "break",  "const",  "continue", "crate", "dyn",
                                      "else", "enum",   "extern", "false",  "fn",     "for",      "if",    "impl",
                                      "in",   "let",    "loop",   "match",  "mod",    "move",     "mut",   "pub",
                                      "ref",  "return", "self",   "Self",   "static", "struct",   "super", "trait",
                                      "true", "type",   "union",  "unsafe", "use",    "where",    "while"};
// One list serves JavaScript and TypeScript, so type-level words such as "readonly" are offered in
// a "js" document too.
constexpr std::string_view kScript[] = {
    "abstract",   "any",     "as",        "async",      "await",     "boolean", "break",  "case",      "catch",
    "class",      "const",   "continue",  "debugger",   "declare",   "default", "delete", "do",        "else",
    "enum",       "export",  "extends",   "false",      "finally",   "for",     "from",   "function",  "if",
    "implements", "import",  "in",        "instanceof", "interface", "let",     "new",    "null",      "number",
    "of",         "private", "protected", "public",     "readonly",  "return",  "static", "string",    "super",
    "switch",     "this",    "throw",     "true",       "try",       "type",    "typeof", "undefined", "var",
    "void",       "while",   "yield"};
constexpr std::string_view kPython[] = {
    "and",      "as",    "assert",  "async", "await", "break",  "class", "continue", "def",   "del",  "elif",   "else",
    "except",   "False", "finally", "for",   "from",  "global", "if",    "import",   "in",    "is",   "lambda", "None",
    "nonlocal", "not",   "or",      "pass",  "raise", "return", "True",  "try",      "while", "with", "yield"};
constexpr std::string_view kGo[] = {"break",  "case",        "chan", "const",   "continue", "default", "defer",
                                    "else",   "fallthrough", "for",  "func",    "go",       "goto",    "if",
                                    "import", "interface",   "map",  "package", "range",    "return",  "select",
                                    "struct", "switch",      "type", "var"};

// Owns the word counts, so they live as long as the source and are reused until the document's
// version changes.
class WordSource final : public CompletionSource {
 public:
  std::vector<CompletionEntry> complete(const CompletionQuery& q) override { return word_completions(state_, q); }
  bool take_scan() override { return take_word_scan(state_); }

 private:
  WordCompletionState state_;
};

// Keeps no state and runs no scan, so the base class's `take_scan`, which returns false, is
// enough.
class KeywordSource final : public CompletionSource {
 public:
  std::vector<CompletionEntry> complete(const CompletionQuery& q) override { return keyword_completions(q); }
};

class SymbolSource final : public CompletionSource {
 public:
  std::vector<CompletionEntry> complete(const CompletionQuery& q) override { return symbol_completions(state_, q); }
  bool take_scan() override { return take_symbol_scan(state_); }

 private:
  SymbolCompletionState state_;
};

// Sets up the state's parser and tags query for its (new) language.
void prepare_language(SymbolCompletionState& s) {
  // A tree belongs to the grammar that made it, so it is dropped together with the text it was
  // parsed from; the next scan then starts from nothing instead of reusing nodes of the former
  // language.
  s.tree = code::SyntaxTree();
  s.text.clear();
  s.names.clear();
  // Cleared up front and set again only at the end, so after any early return a null `query` tells
  // callers that this language gives no names.
  s.query.reset();
  s.name_capture.reset();
  s.kinds.clear();
  // Forces a scan even when the document's version is the same as before the language changed.
  s.scanned_version.reset();
  const std::optional<symbols::SymbolQuery> which = symbols::symbol_query_for_language(s.language);
  if (!which) return;
  if (s.parser) {
    if (!s.parser->set_grammar(which->grammar).ok()) return;
  } else {
    auto made = code::Parser::create(which->grammar);
    if (!made.ok()) return;
    s.parser.emplace(std::move(*made));
  }
  auto compiled = code::SyntaxQuery::compile(which->grammar, which->tags);
  if (!compiled.ok()) return;
  auto query = std::make_unique<code::SyntaxQuery>(std::move(*compiled));
  const std::optional<std::uint32_t> name = query->capture_index("name");
  if (!name) return;
  // `kinds` gets one element per capture, empty ones included, because `scan_names` looks it up by
  // capture index.
  for (std::uint32_t i = 0; i < query->capture_count(); ++i) {
    const std::string_view capture = query->capture_name(i);
    std::optional<SymbolCompletionState::Kind> kind;
    if (capture.size() > 11 && capture.starts_with("definition.")) {
      // The text after the prefix picks the category: "definition.function" passes on "function",
      // and "reference.call" below passes on "call".
      kind = SymbolCompletionState::Kind{symbols::category_for_kind(capture.substr(11)), true};
    } else if (capture.size() >= 10 && capture.starts_with("reference.")) {
      kind = SymbolCompletionState::Kind{symbols::category_for_kind(capture.substr(10)), false};
    }
    s.kinds.push_back(kind);
  }
  s.name_capture = name;
  s.query = std::move(query);
}

// Counts the bytes that start a character, so "né" is 3 bytes but 2 characters. The text must be
// valid UTF-8 for the count to mean that.
std::size_t utf8_chars(std::string_view t) {
  std::size_t n = 0;
  for (const char c : t) n += highlight::is_utf8_continuation(c) ? 0 : 1;
  return n;
}

void scan_names(SymbolCompletionState& s, std::string text) {
  // `tree` and `text` are a pair: the reparse needs the old tree with the exact text it came from,
  // and both are replaced together afterwards.
  code::SyntaxTree old = std::move(s.tree);
  highlight::Reparsed re = highlight::reparse_incremental(*s.parser, std::move(old), s.text, std::move(text));
  s.tree = std::move(re.tree);
  s.text = std::move(re.text);
  ++s.scans;
  if (s.tree.empty()) return;
  // Keyed by name, so a name found many times in the tree gives one entry per scan.
  std::map<std::string, SymbolName, std::less<>> found;
  s.query->for_each_match(s.tree, s.text, [&](std::uint32_t, const std::vector<code::MatchCapture>& captures) {
    std::optional<std::string_view> name;
    std::optional<SymbolCompletionState::Kind> kind;
    // The name and kind captures of a match may come in either order, so both are gathered before
    // anything is recorded.
    for (const code::MatchCapture& c : captures) {
      if (c.index == *s.name_capture) {
        const std::string_view t = c.node.text(s.text);
        // The view points into `s.text`, hence the string copies made when the name is stored
        // below.
        name = text::is_valid_utf8(t) ? std::optional<std::string_view>(t) : std::nullopt;
      } else if (c.index < s.kinds.size() && s.kinds[c.index]) {
        // Once a definition kind is held, no later capture of the same match replaces it.
        if (!kind || !kind->is_definition) kind = s.kinds[c.index];
      }
    }
    // Length is measured in characters, so a lone "é" is skipped although it takes two bytes.
    if (!name || !kind || utf8_chars(*name) < 2) return true;
    auto at = found.find(*name);
    if (at == found.end()) {
      found.emplace(std::string(*name), SymbolName{std::string(*name), kind->is_definition, kind->category});
    } else if (kind->is_definition && !at->second.is_definition) {
      // A definition upgrades a name first seen as a reference and brings its own category, moving
      // its bonus from 2000 to 2300. The reverse never happens, and of two definitions the first
      // keeps its category.
      at->second.is_definition = true;
      at->second.category = kind->category;
    }
    return true;
  });
  for (auto& [n, entry] : found) s.names.push_back(std::move(entry));
}

}  // namespace

// The buffer is emptied even when its word is rejected, so the caller can go on filling it.
// Rejection is for the whole word: "2nd" does not count as "nd".
void count_word(std::map<std::string, std::uint32_t, std::less<>>& table, std::u32string& buffer) {
  if (buffer.size() >= 2 && !is_leading_digit(buffer.front())) {
    const std::string word = encode_utf8(buffer);
    auto at = table.find(word);
    if (at == table.end()) {
      table.emplace(word, 1);
    } else {
      // The count stops at its maximum instead of wrapping to 0, which would lose the word its
      // bonus.
      at->second = saturating_increment(at->second);
    }
  }
  buffer.clear();
}

WordCompletionState::Words count_words(const Rope& text) {
  std::map<std::string, std::uint32_t, std::less<>> table;
  // Declared outside the callback so that a word split across two chunks of the rope is counted as
  // one.
  std::u32string word;
  text.for_each_chunk(0, text.size(), [&](std::u32string_view run) {
    for (const char32_t c : run) {
      if (is_word_char(c)) {
        word += c;
      } else if (!word.empty()) {
        count_word(table, word);
      }
    }
    return true;
  });
  // A text that ends in a word character has no separator after it to finish the last word.
  if (!word.empty()) count_word(table, word);
  return WordCompletionState::Words(table.begin(), table.end());
}

// Returns false both when no job was sent and when one is still running; the job is kept in the
// second case.
bool take_word_scan(WordCompletionState& state) {
  if (!state.job) return false;
  std::optional<std::pair<std::uint64_t, WordCompletionState::Words>> done;
  {
    // The lock covers just the swap, and ends before `job` is reset, since that may destroy the
    // mutex.
    std::lock_guard lock(state.job->mutex);
    done.swap(state.job->done);
  }
  if (!done) return false;
  state.job.reset();
  // This is the version of the counted snapshot, which may be older than the document by now.
  state.version = done->first;
  state.words = std::move(done->second);
  ++state.counts;
  return true;
}

// Brings the counts up to date, or with a runner as far as they have come, then scores them all
// and builds entries for the best `kMaxWordItems`.
std::vector<CompletionEntry> word_completions(WordCompletionState& state, const CompletionQuery& q) {
  const EditorDocument& doc = *q.document;
  // A null pointer and an empty function both mean there is no runner.
  if (q.runner != nullptr && *q.runner) {
    (void)take_word_scan(state);
    // One count at a time; the entries come from the last one meanwhile.
    if (!state.job && state.asked_version != doc.version()) {
      // Recorded on sending, so no version is sent twice. Edits made while a job is out send
      // nothing; the first call after it is taken back sends the version current then.
      state.asked_version = doc.version();
      if (doc.size() > kMaxScannedChars) {
        state.words.clear();
        state.version = doc.version();
      } else {
        // Shared by the state and the job, so the slot outlives whichever of them goes first.
        auto job = std::make_shared<ScanJob<std::pair<std::uint64_t, WordCompletionState::Words>>>();
        state.job = job;
        // Captures a snapshot of the text, not the document, so editing can go on during the
        // count.
        std::function<void()> count = [job, version = doc.version(), text = doc.text()] {
          WordCompletionState::Words words = count_words(text);
          // Taken after the counting, so a caller polling for the result never waits for a whole
          // scan.
          std::lock_guard lock(job->mutex);
          job->done.emplace(version, std::move(words));
        };
        if (doc.size() <= kScanInCallChars) {
          // The short path goes through the same slot as the long one and is taken back at once,
          // so this call already answers with the new words.
          count();
          (void)take_word_scan(state);
        } else {
          (*q.runner)(std::move(count));
        }
      }
    }
  } else if (state.version != doc.version() || state.words.empty()) {
    // Reached on a new version or an empty list. `version` starts at 0, so the empty test is what
    // gets a document still at version 0 counted; a text without words is walked again on each
    // call.
    state.words.clear();
    state.version = doc.version();
    ++state.counts;
    if (doc.size() <= kMaxScannedChars) state.words = count_words(doc.text());
  }
  // Scored as (score, word index); only the best are made into entries.
  std::vector<std::pair<std::int32_t, std::size_t>> scored;
  const CompletionMatcher matcher(q.prefix, q.fuzzy);
  for (std::size_t i = 0; i < state.words.size(); ++i) {
    const auto& [word, count] = state.words[i];
    // The word being typed is itself part of the text and would otherwise be offered as its own
    // completion.
    if (word == q.prefix) continue;
    const std::optional<std::int32_t> m = matcher(word);
    if (!m) continue;
    // Frequency only separates equal matches: a match of 105,000 seen 7 times scores 105,007, and
    // one seen 300 times stops at 105,050, still below a keyword's 105,800.
    scored.emplace_back(*m + static_cast<std::int32_t>(std::min(count, kWordCountBonusCap)), i);
  }
  const std::size_t keep = std::min(scored.size(), kMaxWordItems);
  // Only the first `keep` places need to be in order. Words are unique, so the byte comparison
  // settles every tie: with equal scores "count" comes before "counter", and "count" before
  // "mount".
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(),
                    [&](const auto& a, const auto& b) {
                      if (a.first != b.first) return a.first > b.first;
                      const std::string& la = state.words[a.second].first;
                      const std::string& lb = state.words[b.second].first;
                      if (la.size() != lb.size()) return la.size() < lb.size();
                      return la < lb;
                    });
  std::vector<CompletionEntry> out;
  out.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    out.push_back(
        new_completion_item(state.words[scored[i].second].first, lsp::CompletionCategory::Text, scored[i].first));
  }
  return out;
}

std::span<const std::string_view> keywords_for_language(std::string_view language) {
  // Lower-casing lets "RS" or "Py" find its list.
  const std::string l = text::to_lower_ascii(language);
  const auto is = [&](std::initializer_list<std::string_view> ids) {
    return std::find(ids.begin(), ids.end(), l) != ids.end();
  };
  if (is({"c", "h"})) return kC;
  if (is({"cc", "hh", "cpp", "cxx", "hpp", "hxx", "c++"})) return kCpp;
  if (is({"rs", "rust"})) return kRust;
  if (is({"ts", "js", "tsx", "jsx", "mjs", "cjs"})) return kScript;
  if (is({"py", "python"})) return kPython;
  if (is({"go"})) return kGo;
  return {};
}

std::vector<CompletionEntry> keyword_completions(const CompletionQuery& q) {
  std::vector<CompletionEntry> out;
  const CompletionMatcher matcher(q.prefix, q.fuzzy);
  for (const std::string_view k : keywords_for_language(q.language)) {
    if (k == q.prefix) continue;
    const std::optional<std::int32_t> m = matcher(k);
    // With "fo" typed, a match of 105,000 gives "for" 105,800. That is above what the same text
    // can score as a counted word, so the merge by label keeps the keyword entry.
    if (m) out.push_back(new_completion_item(std::string(k), lsp::CompletionCategory::Keyword, *m + kKeywordBonus));
  }
  return out;
}

// Works like `take_word_scan`, but the slot carries no version, because `scanned_version` was set
// when the scan was sent.
bool take_symbol_scan(SymbolCompletionState& s) {
  if (!s.job) return false;
  std::optional<std::vector<SymbolName>> done;
  {
    std::lock_guard lock(s.job->mutex);
    done.swap(s.job->done);
  }
  if (!done) return false;
  s.job.reset();
  s.names = std::move(*done);
  ++s.scans;
  return true;
}

namespace {

// The names of a new version or language are read by the worker's parser
// and query, incrementally from its last tree; the entries come from the
// last answer meanwhile.
void ask_symbol_scan(SymbolCompletionState& s, const CompletionQuery& q) {
  (void)take_symbol_scan(s);
  const EditorDocument& doc = *q.document;
  // While a job is out nothing else is sent, even for a new language; this is also what keeps two
  // jobs from using `worker` at once.
  if (s.job || (s.scanned_version == doc.version() && s.language == q.language)) return;
  // Names of another language are dropped at once, while those of an older version stay on offer
  // until the new answer comes.
  if (s.language != q.language) s.names.clear();
  s.language = std::string(q.language);
  s.scanned_version = doc.version();
  if (doc.size() > kMaxScannedChars) {
    s.names.clear();
    return;
  }
  if (!s.worker) s.worker = std::make_shared<SymbolCompletionState>();
  auto job = std::make_shared<ScanJob<std::vector<SymbolName>>>();
  s.job = job;
  // Holds its own reference to the worker, so parser and query stay alive if the state goes away
  // while the job runs.
  std::function<void()> scan = [job, worker = s.worker, language = s.language, text = doc.text()] {
    // A language that gave no query is prepared again on each scan.
    if (worker->language != language || !worker->query || !worker->parser) {
      worker->language = language;
      prepare_language(*worker);
    }
    std::vector<SymbolName> names;
    if (worker->query && worker->parser) {
      // The conversion to UTF-8 is done inside the job, so a long document does not hold up the
      // calling thread with it.
      scan_names(*worker, text.to_utf8());
      names = worker->names;
    }
    std::lock_guard lock(job->mutex);
    // Filled even when there are no names, because an empty slot would look like a running job and
    // block later scans.
    job->done = std::move(names);
  };
  if (doc.size() <= kScanInCallChars) {
    scan();
    (void)take_symbol_scan(s);
  } else {
    (*q.runner)(std::move(scan));
  }
}

}  // namespace

// With a runner, parser and query live in the worker and this state holds just the names; without
// one, this state does the parsing itself.
std::vector<CompletionEntry> symbol_completions(SymbolCompletionState& s, const CompletionQuery& q) {
  const EditorDocument& doc = *q.document;
  if (q.runner != nullptr && *q.runner) {
    ask_symbol_scan(s, q);
  } else {
    if (q.language != s.language) {
      s.language = std::string(q.language);
      prepare_language(s);
    }
    if (!s.query || !s.parser) return {};
    if (s.scanned_version != doc.version()) {
      s.scanned_version = doc.version();
      s.names.clear();
      // For a document over the limit the tree and text stay as last scanned, so a later scan
      // within the limit reparses from there.
      if (doc.size() <= kMaxScannedChars) scan_names(s, doc.to_utf8());
    }
  }
  std::vector<CompletionEntry> out;
  const CompletionMatcher matcher(q.prefix, q.fuzzy);
  for (const SymbolName& n : s.names) {
    if (n.name == q.prefix) continue;
    const std::optional<std::int32_t> m = matcher(n.name);
    if (!m) continue;
    // The bonuses are smaller than the 5,000 between an exact-case prefix match and a
    // case-insensitive one: a definition matched only by ignoring case gets 102,300 and stays
    // below a word at 105,001.
    out.push_back(new_completion_item(n.name, n.category, *m + (n.is_definition ? kDefinitionBonus : kReferenceBonus)));
  }
  return out;
}

// Each call makes sources with fresh state, so one set belongs to one document. The order matters
// for equal scores, where the merge by label keeps the entry that came first.
std::vector<std::unique_ptr<CompletionSource>> document_sources() {
  std::vector<std::unique_ptr<CompletionSource>> out;
  out.push_back(std::make_unique<WordSource>());
  out.push_back(std::make_unique<KeywordSource>());
  out.push_back(std::make_unique<SymbolSource>());
  return out;
}

}  // namespace vessarin::editor::complete
