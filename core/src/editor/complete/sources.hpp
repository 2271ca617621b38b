// The completion sources that read the document itself: the words of its
// text (counted once per document version), the keywords of its language,
// and the names its syntax tree's tags query finds (re-parsed
// incrementally once per version). Each scores with `match_completion`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "code/syntax_tree.hpp"
#include "editor/base/rope.hpp"
#include "editor/complete/completion.hpp"

namespace vessarin::editor::complete {

// Documents longer than this many characters give no words and no names.
inline constexpr std::size_t kMaxScannedChars = 2'000'000;
// With a runner, documents up to this many characters are still scanned in
// the call (well under a millisecond), so the popup opens with the letter
// that asked; longer ones are scanned on the runner.
inline constexpr std::size_t kScanInCallChars = 16'384;
inline constexpr std::size_t kMaxWordItems = 24;
inline constexpr std::uint32_t kWordCountBonusCap = 50;
inline constexpr std::int32_t kKeywordBonus = 800;
inline constexpr std::int32_t kDefinitionBonus = 2300;
inline constexpr std::int32_t kReferenceBonus = 2000;

// A scan running on a `ScanRunner`: the job fills `done` once.
template <typename T>
struct ScanJob {
  std::mutex mutex;
  std::optional<T> done;
};

struct WordCompletionState {
  using Words = std::vector<std::pair<std::string, std::uint32_t>>;
  Words words;
  std::uint64_t version = 0;
  std::uint64_t counts = 0;  // how many times the text was counted
  // With a runner: the version last sent to be counted, and its job until
  // taken back.
  std::optional<std::uint64_t> asked_version;
  std::shared_ptr<ScanJob<std::pair<std::uint64_t, Words>>> job;
};

// The words of a text and how often each appears (see `count_word`), in
// order.
WordCompletionState::Words count_words(const Rope& text);
// Moves a finished count into `words`; true when one came in.
bool take_word_scan(WordCompletionState& state);

// Counts the finished word in `buffer` (at least two characters, not
// starting with an ASCII digit) and empties the buffer.
void count_word(std::map<std::string, std::uint32_t, std::less<>>& table, std::u32string& buffer);

// Up to kMaxWordItems Text entries: every counted word other than the
// prefix that matches, scored match + min(count, 50).
std::vector<CompletionEntry> word_completions(WordCompletionState& state, const CompletionQuery& query);

// The keywords of the query's language (C, C++, Rust, JavaScript and
// TypeScript, Python, Go) other than the prefix that match, scored match + 800.
std::vector<CompletionEntry> keyword_completions(const CompletionQuery& query);
// The keyword list of a language text (lower-cased first); empty for others.
std::span<const std::string_view> keywords_for_language(std::string_view language);

struct SymbolName {
  std::string name;
  bool is_definition = false;
  lsp::CompletionCategory category = lsp::CompletionCategory::Value;
};

struct SymbolCompletionState {
  std::string language;
  std::optional<code::Parser> parser;
  code::SyntaxTree tree;
  std::string text;  // the text `tree` was parsed from
  std::unique_ptr<code::SyntaxQuery> query;
  std::optional<std::uint32_t> name_capture;
  struct Kind {
    lsp::CompletionCategory category = lsp::CompletionCategory::Value;
    bool is_definition = false;
  };
  std::vector<std::optional<Kind>> kinds;  // per capture index
  std::optional<std::uint64_t> scanned_version;
  std::vector<SymbolName> names;
  std::uint64_t scans = 0;  // how many times names were collected
  // With a runner: the parser, tree and query live in `worker`, touched only
  // by the one job at a time; `language` and `scanned_version` are what was
  // last sent to it, `names` its last answer.
  std::shared_ptr<SymbolCompletionState> worker;
  std::shared_ptr<ScanJob<std::vector<SymbolName>>> job;
};

// Moves a finished scan's names into `names`; true when one came in.
bool take_symbol_scan(SymbolCompletionState& state);

// The names of the tags query over the document (definitions +2300,
// names seen only as references +2000), other than the prefix, that match.
std::vector<CompletionEntry> symbol_completions(SymbolCompletionState& state, const CompletionQuery& query);

// The three sources of a document, in the order the popup asks them.
std::vector<std::unique_ptr<CompletionSource>> document_sources();

}  // namespace vessarin::editor::complete
