// The query engine of syntax-tree highlighting: one grammar, its document's
// tree kept up to date by incremental re-parses, and the grammar's
// highlights query run over the byte range of the lines asked for. Owned by
// one highlight worker; never shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code/syntax_tree.hpp"
#include "editor/highlight/grammar_queries.hpp"
#include "editor/highlight/highlight_names.hpp"

namespace vessarin::editor::highlight {

// A coloured stretch of one line, in characters (Unicode scalar values)
// from the line's first character; `end` is exclusive.
struct HighlightSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Rgba color;
  bool operator==(const HighlightSpan&) const = default;
};

using HighlightedLines = std::vector<std::vector<HighlightSpan>>;

class QueryHighlighter {
 public:
  QueryHighlighter() = default;

  // Takes a grammar and compiles its query; a query that does not compile
  // leaves the engine without one (every request then gives empty lists).
  // The tree is dropped and the engine is stale.
  void set_grammar(const GrammarHighlights& grammar);
  // Rebuilds the capture colours when the brightness changes.
  void set_dark(bool dark);
  // The text changed: the next request re-parses (incrementally).
  void mark_stale() { stale_ = true; }

  bool has_query() const { return query_.has_value(); }

  // One span list per line of [first, to) that the text has (a line is what
  // lies between "\n"s). `text` is the whole document as UTF-8; it is parsed
  // only when the engine is stale or has no tree.
  HighlightedLines highlight_lines(std::string_view text, std::size_t first, std::size_t to);

 private:
  void rebuild_colors();

  std::optional<code::Parser> parser_;
  std::optional<code::SyntaxQuery> query_;
  std::vector<std::optional<Rgba>> capture_colors_;  // per capture index, when there is a query
  bool colors_dark_ = true;
  code::SyntaxTree tree_;
  std::string parsed_text_;
  std::vector<std::size_t> line_starts_;  // byte offsets of the lines of parsed_text_
  bool stale_ = true;
};

}  // namespace vessarin::editor::highlight
