// Which grammar and highlights query the query engine uses for a language:
// the 13 grammars it serves (HTML and Markdown go to the injection engine).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "code/grammar.hpp"

namespace vessarin::editor::highlight {

struct GrammarHighlights {
  code::Grammar grammar = code::Grammar::Rust;
  std::string query;  // the highlights query's text
};

// The grammar of `code::grammar_for_language` with its highlights query, the
// package's own as shipped; TypeScript and TSX take the JavaScript query, a
// "\n", then TypeScript's own; C++ its own query alone. None for HTML,
// Markdown, inline Markdown and ids without a grammar.
std::optional<GrammarHighlights> grammar_highlight_query(std::string_view language_id);

}  // namespace vessarin::editor::highlight
