// Symbols of a document without a language server: its grammar's tags
// query (as the grammar package publishes it) run over the syntax tree,
// each match giving a definition or a reference with a kind. The outline
// falls back on them, and the agents' editor symbols are filled from them.
//
// What the area holds (core/ARCHITECTURE.md points here):
// `extract_symbols` runs the grammar's tags query (`symbol_query_for_language`) over a fresh parse and reads each
// match as an `EditorSymbol` with a kind (`category_for_kind`); the compiled tags queries (`SymbolQueryCache`) are
// a constant table built once per process. `SymbolParseCache` keeps the last parse of a few documents, so reading
// one again after an edit re-parses only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code/grammar.hpp"
#include "lsp/records.hpp"

namespace vessarin::editor::symbols {

inline constexpr std::string_view kTreeSitterSource = "tree-sitter";
// Longer texts are not parsed for symbols.
inline constexpr std::size_t kMaxSymbolTextBytes = 2'000'000;

struct EditorSymbol {
  std::string file_path;
  std::string name;  // at least 2 characters
  std::string source{kTreeSitterSource};
  // 1-based lines and character columns of the name's start and end.
  std::uint64_t start_line = 0;
  std::uint64_t start_column = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_column = 0;
  bool is_definition = false;
  lsp::SymbolCategory kind = lsp::SymbolCategory::Variable;
  bool operator==(const EditorSymbol&) const = default;
};

struct SymbolQuery {
  code::Grammar grammar = code::Grammar::Rust;
  std::string_view tags;  // the tags query's text
};

// The grammar and tags query of a language id, lower-cased first: C, C++,
// Go, JavaScript, Python, Rust, and TypeScript's own query (not joined with
// JavaScript's) for "ts" and "tsx". None for every other id.
std::optional<SymbolQuery> symbol_query_for_language(std::string_view language_id);

// The completion category of a tags query's kind word ("function",
// "class", "module" ...); any word not known is a Value.
lsp::CompletionCategory category_for_kind(std::string_view kind);

// The symbol kind a completion category stands for.
lsp::SymbolCategory symbol_kind_for(lsp::CompletionCategory category);

// A tree point (0-based row, byte column) as a 1-based line and a 1-based
// character column; a column inside a character counts from its start, a
// row past the text gives column 1.
std::pair<std::uint64_t, std::uint64_t> point_to_line_column(std::string_view text, std::uint32_t row,
                                                             std::uint32_t byte_column);

// At most `max` symbols of the text, in the order the query finds them. A
// definition and a reference of the same name at the same place give one
// symbol, the definition. Empty for a language without a tags query, a
// text over kMaxSymbolTextBytes, a query without a "name" capture or a
// parse that fails.
std::vector<EditorSymbol> extract_symbols(std::string_view language_id, std::string_view path, std::string_view text,
                                          std::size_t max);

// The last parse of each of a few documents read for symbols (the one used
// longest ago gives way), so the next reading of a document after an edit
// re-parses only the changed part with the old tree. Shared by the jobs of
// the pool: a job takes its document's entry out while it works and puts it
// back after, so two jobs never share a parser or a tree.
class SymbolParseCache {
 public:
  explicit SymbolParseCache(std::size_t capacity = 4) : capacity_(capacity) {}
  SymbolParseCache(const SymbolParseCache&) = delete;
  SymbolParseCache& operator=(const SymbolParseCache&) = delete;

  // `extract_symbols` of the text, parsed incrementally from the last parse
  // kept under `key` (a document's path) when there is one of its grammar.
  std::vector<EditorSymbol> extract(std::string_view key, std::string_view language_id, std::string_view path,
                                    std::string text, std::size_t max);

  std::size_t size() const;
  // Parses made from nothing, and parses that started from a kept tree.
  std::uint64_t fresh_parses() const;
  std::uint64_t incremental_parses() const;

 private:
  struct Entry;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
  std::size_t capacity_;
  std::uint64_t uses_ = 0;
  std::uint64_t fresh_ = 0;
  std::uint64_t incremental_ = 0;
};

// The same reading with a tags query given as text, compiled for this call
// (a query that does not compile, or has no "name" capture, gives none).
std::vector<EditorSymbol> extract_symbols_with_query(code::Grammar grammar, std::string_view tags_query,
                                                     std::string_view path, std::string_view text, std::size_t max);

}  // namespace vessarin::editor::symbols
