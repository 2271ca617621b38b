// The injection engine of syntax-tree highlighting: a document in one
// grammar whose regions hold other languages (a Markdown fence, an HTML
// script or style element, a tagged template) is parsed in layers, each
// region again with its own grammar over just its byte ranges, and the
// highlight events of every layer are merged in byte order. Owned by one
// highlight worker; never shared between threads.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The editor's syntax-tree colouring, no UI types: the highlight names and their dark and light colours
// (`highlight_names.hpp`, `HIGHLIGHT_NAMES`, `fit_highlight_name` for capture names), a language's grammar and
// highlights query (`grammar_queries.hpp`), the query engine `QueryHighlighter` (`query_highlighter.hpp`:
// incremental re-parses, windows of long documents, the query over the byte range of the lines asked for, spans in
// characters; `reparse.hpp`), this injection engine `Highlighter`, and its configuration set
// (`highlight_configs.hpp`: `build_highlight_configs`, `select_highlight_language`, `set_highlight_dark`,
// `highlight_lines_injected` with its per-line cache, stale flag and first pass over a long text's beginning).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code/syntax_tree.hpp"
#include "util/result.hpp"

namespace vessarin::editor::highlight {

// The HIGHLIGHT_NAMES entry a capture name is coloured as: every part of the
// entry (split at ".") must be among the capture's parts; the entry with
// the most parts wins, the earlier one on a tie. So keyword.function is
// `function` (both fit with one part, `function` comes first) and
// function.method.builtin is `function.builtin`.
std::optional<std::size_t> fit_highlight_name(std::string_view capture_name);

// One grammar's highlighting: its injections query joined in front of its
// highlights query (so injection patterns come first), the injection
// patterns that combine all their matches into one region kept apart, and
// the HIGHLIGHT_NAMES entry of every capture.
struct HighlightConfiguration {
  code::Grammar grammar = code::Grammar::Rust;
  std::string language_name;
  std::unique_ptr<code::SyntaxQuery> query;
  std::unique_ptr<code::SyntaxQuery> combined_injections;  // none when no pattern combines
  std::uint32_t highlights_pattern_index = 0;              // patterns below it are injections
  std::optional<std::uint32_t> content_capture;            // @injection.content
  std::optional<std::uint32_t> language_capture;           // @injection.language
  std::vector<std::optional<std::size_t>> highlight_indices;  // per capture index
};

// Fails when a query does not compile for the grammar.
Result<HighlightConfiguration> make_highlight_configuration(code::Grammar grammar, std::string_view language_name,
                                                            std::string_view highlights,
                                                            std::string_view injections);

struct HighlightEvent {
  enum class Kind : std::uint8_t { Source, Start, End };
  Kind kind = Kind::Source;
  std::uint32_t start = 0;    // Source: bytes [start, end)
  std::uint32_t end = 0;
  std::size_t highlight = 0;  // Start: the HIGHLIGHT_NAMES index
  bool operator==(const HighlightEvent&) const = default;
};

// A layer as it was parsed: its configuration's name, its nesting depth
// (0 for the document itself) and the byte ranges its grammar saw.
struct HighlightLayer {
  std::string language;
  std::size_t depth = 0;
  std::vector<code::TextRange> ranges;
};

// The configuration an injected language name asks for; null when none.
using InjectionLookup = std::function<const HighlightConfiguration*(std::string_view language)>;

// The reusable parts of highlighting runs (the parser).
class Highlighter {
 public:
  // The events of a whole document: Source events cover every byte once, in
  // order; Start and End bracket the highlighted stretches, properly nested
  // as a stack. `layers`, when given, receives every layer that was parsed,
  // in the order they were made. Fails only when a parse gives no tree.
  Result<std::vector<HighlightEvent>> highlight(const HighlightConfiguration& config, std::string_view source,
                                                const InjectionLookup& lookup,
                                                std::vector<HighlightLayer>* layers = nullptr);

 private:
  std::optional<code::Parser> parser_;
};

}  // namespace vessarin::editor::highlight
