#include "editor/highlight/grammar_queries.hpp"

namespace vessarin::editor::highlight {

std::optional<GrammarHighlights> grammar_highlight_query(std::string_view language_id) {
  using code::Grammar;
  using code::QueryFile;
  std::optional<Grammar> grammar = code::grammar_for_language(language_id);
  if (!grammar) return std::nullopt;
  GrammarHighlights out;
  out.grammar = *grammar;
  switch (*grammar) {
    case Grammar::Html:
    case Grammar::Markdown:
    case Grammar::MarkdownInline: return std::nullopt;
    case Grammar::TypeScript:
    case Grammar::Tsx:
      // TypeScript's query only adds to JavaScript's (its package builds on
      // the JavaScript grammar), so the two are joined.
      out.query = std::string(code::published_query(Grammar::JavaScript, QueryFile::Highlights));
      out.query += "\n";
      out.query += code::published_query(*grammar, QueryFile::Highlights);
      return out;
    default: out.query = std::string(code::published_query(*grammar, QueryFile::Highlights)); return out;
  }
}

}  // namespace vessarin::editor::highlight
