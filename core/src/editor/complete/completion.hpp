// Completion without a language server's help as much as with it: the
// popup's state (`CompletionState`), the word being completed
// (`word_before_caret`), the matcher every source scores with
// (`match_completion`), the merge by label and the ranking, and the act of
// accepting an entry (`apply_completion_edits`, `snippet_to_text`). The
// document's own sources (words, keywords, syntax-tree names) are in
// sources.hpp; the window draws the popup and feeds it keys.
//
// What the area holds (core/ARCHITECTURE.md points here):
// `CompletionState` with its ranking and matcher, the entry's badges, acceptance with snippets, and the three
// document sources `word_completions`, `keyword_completions` and `symbol_completions` (sources.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/base/document.hpp"
#include "lsp/records.hpp"

namespace vessarin::editor::complete {

// One entry of the popup: a completion item plus its rank (higher first).
struct CompletionEntry : lsp::LspCompletionItem {
  std::int32_t score = 0;
};

// An entry whose label and inserted text are `label`, of `category`, with
// `score` and nothing else.
CompletionEntry new_completion_item(std::string label, lsp::CompletionCategory category, std::int32_t score);

// Where a source's scan of the whole document runs. A job given to it must
// run once, off the calling thread; the runner asks for a frame after.
using ScanRunner = std::function<void(std::function<void()>)>;

// What a source is asked with.
struct CompletionQuery {
  const EditorDocument* document = nullptr;
  std::string_view prefix;
  std::string_view language;  // an id or a file extension ("rs", "rust")
  bool fuzzy = false;
  std::size_t caret = 0;
  std::size_t anchor = 0;
  // With a runner, a source scans a rope snapshot of each new version of a
  // long document there and answers from its last finished scan meanwhile;
  // without one, or for a short document, it scans in the call.
  const ScanRunner* runner = nullptr;
};

// One origin of entries that looks at the document itself; it may keep
// state between calls.
class CompletionSource {
 public:
  virtual ~CompletionSource() = default;
  virtual std::vector<CompletionEntry> complete(const CompletionQuery& query) = 0;
  // Takes a scan finished on the runner since the last call; true when one
  // came in, so the shown entries are made again.
  virtual bool take_scan() { return false; }
};

// The most entries the popup lists, and the most a server entry's position
// costs it.
inline constexpr std::size_t kMaxShownEntries = 80;
inline constexpr std::int32_t kServerPositionPenaltyCap = 500;
inline constexpr std::int32_t kServerBonus = 4000;

// Text 1, Keyword 2, everything else 3.
int category_rank(lsp::CompletionCategory category);
// The popup's order: score descending, category rank descending, label
// length ascending, label bytes ascending.
bool ranks_before(const CompletionEntry& a, const CompletionEntry& b);
// The merge by label: a new label is added; a known one is replaced only by
// a strictly higher score.
void insert_entry(std::map<std::string, CompletionEntry, std::less<>>& entries, CompletionEntry entry);

// The badge of a category and its colours (0xRRGGBB) on light and dark themes.
struct CompletionBadge {
  std::string_view glyph;
  std::uint32_t light = 0;
  std::uint32_t dark = 0;
};
CompletionBadge badge_of(lsp::CompletionCategory category);

// The word characters (letters, digits, "_") left of the caret (capped at
// the text's end): where they start and the word, empty when the character
// before the caret is not one.
std::pair<std::size_t, std::string> word_before_caret(const EditorDocument& doc, std::size_t caret);

// Scores `candidate` against `prefix`: an empty prefix 0; a prefix (full
// Unicode lower-casing) 105,000 when it matches byte for byte, else 100,000;
// a substring at byte offset p 50,000 − 10 × min(p, 40); with `fuzzy` the
// prefix's n characters in order 25,000 − 10 × min(n, 40); else no match.
std::optional<std::int32_t> match_completion(std::string_view candidate, std::string_view prefix, bool fuzzy);

// The same matcher with the prefix lowered once, for scoring many candidates.
class CompletionMatcher {
 public:
  CompletionMatcher(std::string_view prefix, bool fuzzy);
  std::optional<std::int32_t> operator()(std::string_view candidate) const;

 private:
  std::string prefix_;
  std::string lowered_;
  std::u32string lowered_chars_;
  bool fuzzy_ = false;
  bool ascii_prefix_ = false;
};

struct CompletionState {
  std::vector<std::unique_ptr<CompletionSource>> sources;  // asked in this order
  std::vector<CompletionEntry> items;                      // ranked, at most kMaxShownEntries
  std::string prefix;
  std::string language;
  std::vector<CompletionEntry> results;  // the server's, in its order
  std::size_t selected = 0;
  std::size_t anchor = 0;
  std::optional<std::size_t> results_anchor;
  bool open = false;
  bool explicit_request = false;
  bool awaiting_results = false;
  bool results_incomplete = false;
  bool scroll_to_selected = false;
  bool fuzzy_completion = false;
  // Set: the sources scan the document there (see `CompletionQuery::runner`).
  ScanRunner scan_runner;
  // The word start an automatic update found nothing for: a scan that comes
  // in later opens the popup there if the caret still follows that word.
  std::optional<std::size_t> unanswered_anchor;

  // The sources keep per-document state: a state is moved, never copied.
  CompletionState() = default;
  CompletionState(CompletionState&&) noexcept = default;
  CompletionState& operator=(CompletionState&&) noexcept = default;
  CompletionState(const CompletionState&) = delete;
  CompletionState& operator=(const CompletionState&) = delete;
  ~CompletionState() = default;

  // A state with the document's three sources: words, keywords, syntax-tree names.
  static CompletionState for_document();

  // Opens or refreshes the popup for the word before `caret`. Without
  // `explicit_ask`, an empty word or one starting with an ASCII digit closes it.
  void update(const EditorDocument& doc, std::size_t caret, bool explicit_ask);
  // Rebuilds `items` for `prefix` and `anchor` from the sources and the
  // server's results (those asked for this anchor).
  void refresh(const EditorDocument& doc, std::size_t caret);
  // Moves the highlight, wrapping both ways.
  void move_selection(std::int32_t step);
  // Takes the sources' finished scans; true when one came in.
  bool take_scans();
  void close();
  void clear_results();
};

// Plain text of a snippet: escapes taken literally, placeholders' text
// kept, tab stops, choices and variables dropped.
std::string snippet_to_text(std::string_view snippet);

// Applies an accepted entry as one history step (its text edit, or
// [min(anchor, caret), caret) replaced; its additional edits from the end of
// the text towards its start with the caret following) and returns where the
// caret lands, within the text.
std::size_t apply_completion_edits(EditorDocument& doc, const SelectionSnapshot& before, std::size_t caret,
                                   std::size_t anchor, const CompletionEntry& entry);

}  // namespace vessarin::editor::complete
