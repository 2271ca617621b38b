// The syntax-tree grammars this build carries, their names, which language
// ids they serve, and the queries their packages publish.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vessarin::code {

enum class Grammar : std::uint8_t {
  C,
  Cpp,
  Css,
  Go,
  JavaScript,
  TypeScript,
  Tsx,
  Python,
  Rust,
  Json,
  Toml,
  Yaml,
  Bash,
  Html,
  Markdown,
  MarkdownInline,
};

// Every grammar, in the order above.
std::span<const Grammar> all_grammars();

// "c", "cpp", "css", "go", "javascript", "typescript", "tsx", "python",
// "rust", "json", "toml", "yaml", "bash", "html", "markdown",
// "markdown_inline".
std::string_view grammar_name(Grammar grammar);
std::optional<Grammar> grammar_named(std::string_view name);

// The grammar of a language id (a file-type key such as "rs", a language
// server's id such as "rust", or the language an injection asks for).
// Exact and case-sensitive: "Rust" has none.
std::optional<Grammar> grammar_for_language(std::string_view language_id);

enum class QueryFile : std::uint8_t { Highlights, Injections, Tags };

// The query file the grammar's package publishes, byte for byte as shipped;
// empty when the package ships none. TSX shares TypeScript's files.
std::string_view published_query(Grammar grammar, QueryFile file);

}  // namespace vessarin::code
