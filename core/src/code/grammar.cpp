/*
 * Maps grammars to names, language ids to grammars, and a grammar plus a query kind to query text
 * embedded in the program. The lookups are linear scans or switches over constant tables, so there
 * is no state to set up and no order of calls to keep. grammar_name and grammar_named rely on
 * kGrammars and kNames running parallel to the Grammar enum, while grammar_for_language uses its
 * own list of aliases. published_query hands out views of the embedded bytes without copying them.
 */
#include "code/grammar.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace vessarin::code {

// The query files embedded at build time (cmake/TreeSitter.cmake lists them).
namespace data {
// Declares one accessor for the embedded bytes of a query file. The definitions live elsewhere, so
// a name used below but not embedded shows up as a link error.
#define VESSARIN_QUERY(fn) std::span<const std::uint8_t> fn()
VESSARIN_QUERY(c_highlights_scm);
VESSARIN_QUERY(cpp_highlights_scm);
VESSARIN_QUERY(cpp_injections_scm);
VESSARIN_QUERY(css_highlights_scm);
VESSARIN_QUERY(go_highlights_scm);
VESSARIN_QUERY(javascript_highlights_scm);
VESSARIN_QUERY(javascript_injections_scm);
VESSARIN_QUERY(typescript_highlights_scm);
VESSARIN_QUERY(python_highlights_scm);
VESSARIN_QUERY(rust_highlights_scm);
VESSARIN_QUERY(rust_injections_scm);
VESSARIN_QUERY(json_highlights_scm);
VESSARIN_QUERY(toml_highlights_scm);
VESSARIN_QUERY(yaml_highlights_scm);
VESSARIN_QUERY(bash_highlights_scm);
VESSARIN_QUERY(html_highlights_scm);
VESSARIN_QUERY(html_injections_scm);
VESSARIN_QUERY(markdown_highlights_scm);
VESSARIN_QUERY(markdown_injections_scm);
VESSARIN_QUERY(markdown_inline_highlights_scm);
VESSARIN_QUERY(markdown_inline_injections_scm);
VESSARIN_QUERY(c_tags_scm);
VESSARIN_QUERY(cpp_tags_scm);
VESSARIN_QUERY(go_tags_scm);
VESSARIN_QUERY(javascript_tags_scm);
VESSARIN_QUERY(typescript_tags_scm);
VESSARIN_QUERY(python_tags_scm);
VESSARIN_QUERY(rust_tags_scm);
#undef VESSARIN_QUERY
}  // namespace data

namespace {

// Must list the grammars in enum order, since position i here, entry i of kNames and the
// enumerator with value i have to mean the same grammar. A new grammar goes into the same place in
// all three.
constexpr Grammar kGrammars[] = {
    Grammar::C,      Grammar::Cpp,  Grammar::Css,  Grammar::Go,   Grammar::JavaScript, Grammar::TypeScript,
    Grammar::Tsx,    Grammar::Python, Grammar::Rust, Grammar::Json, Grammar::Toml,     Grammar::Yaml,
    Grammar::Bash,   Grammar::Html, Grammar::Markdown, Grammar::MarkdownInline,
};

// The size is taken from kGrammars, so one name too many does not compile, but a missing one
// silently leaves an empty name at the end.
constexpr std::array<std::string_view, std::size(kGrammars)> kNames = {
    "c",    "cpp",  "css",  "go",   "javascript", "typescript", "tsx",      "python",
    "rust", "json", "toml", "yaml", "bash",       "html",       "markdown", "markdown_inline",
};

// Several ids may share a grammar, and an id can borrow a related one: jsonc uses Json, xml uses
// Html, zsh uses Bash and h uses C. Ids are compared exactly, so a new spelling needs its own row.
// If an id stood here twice, the earlier row would win.
constexpr std::pair<std::string_view, Grammar> kLanguageIds[] = {
    {"c", Grammar::C},
    {"h", Grammar::C},
    {"cc", Grammar::Cpp},
    {"hh", Grammar::Cpp},
    {"cpp", Grammar::Cpp},
    {"cxx", Grammar::Cpp},
    {"c++", Grammar::Cpp},
    {"hpp", Grammar::Cpp},
    {"hxx", Grammar::Cpp},
    {"css", Grammar::Css},
    {"go", Grammar::Go},
    {"golang", Grammar::Go},
    {"js", Grammar::JavaScript},
    {"jsx", Grammar::JavaScript},
    {"mjs", Grammar::JavaScript},
    {"cjs", Grammar::JavaScript},
    {"javascript", Grammar::JavaScript},
    {"ts", Grammar::TypeScript},
    {"typescript", Grammar::TypeScript},
    {"tsx", Grammar::Tsx},
    {"py", Grammar::Python},
    {"python", Grammar::Python},
    {"rs", Grammar::Rust},
    {"rust", Grammar::Rust},
    {"json", Grammar::Json},
    {"jsonc", Grammar::Json},
    {"toml", Grammar::Toml},
    {"yml", Grammar::Yaml},
    {"yaml", Grammar::Yaml},
    {"sh", Grammar::Bash},
    {"zsh", Grammar::Bash},
    {"bash", Grammar::Bash},
    {"shell", Grammar::Bash},
    {"htm", Grammar::Html},
    {"html", Grammar::Html},
    {"xml", Grammar::Html},
    {"md", Grammar::Markdown},
    {"mdown", Grammar::Markdown},
    {"markdown", Grammar::Markdown},
    {"inline", Grammar::MarkdownInline},
    {"markdown_inline", Grammar::MarkdownInline},
    {"markdown-inline", Grammar::MarkdownInline},
};

// Only reinterprets the bytes as characters; the length travels with the view, so no terminating
// zero is needed or promised.
std::string_view text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// The span points at a constant with static storage, so callers may keep it.
std::span<const Grammar> all_grammars() { return kGrammars; }

std::string_view grammar_name(Grammar grammar) {
  auto index = static_cast<std::size_t>(grammar);
  // A value cast from outside the enum yields an empty name instead of reading past the table.
  return index < kNames.size() ? kNames[index] : std::string_view();
}

// Accepts just the one name from kNames, not the aliases of grammar_for_language: "cpp" is found
// here, "c++" is not.
std::optional<Grammar> grammar_named(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return kGrammars[i];
  }
  return std::nullopt;
}

std::optional<Grammar> grammar_for_language(std::string_view language_id) {
  for (const auto& [id, grammar] : kLanguageIds) {
    if (id == language_id) return grammar;
  }
  return std::nullopt;
}

// Handles Tags first, so that in the second switch anything but Highlights means Injections. For
// example, Tsx with Tags gives the TypeScript tags file, Css with Tags reaches the default and is
// empty, and Go with Injections is empty because no such file is embedded.
std::string_view published_query(Grammar grammar, QueryFile file) {
  if (file == QueryFile::Tags) {
    switch (grammar) {
      case Grammar::C: return text(data::c_tags_scm());
      case Grammar::Cpp: return text(data::cpp_tags_scm());
      case Grammar::Go: return text(data::go_tags_scm());
      case Grammar::JavaScript: return text(data::javascript_tags_scm());
      case Grammar::TypeScript:
      case Grammar::Tsx: return text(data::typescript_tags_scm());
      case Grammar::Python: return text(data::python_tags_scm());
      case Grammar::Rust: return text(data::rust_tags_scm());
      default: return {};
    }
  }
  const bool highlights = file == QueryFile::Highlights;
  // Has no default on purpose of coverage: with switch warnings on, a compiler can point out a
  // grammar added to the enum but not here.
  switch (grammar) {
    case Grammar::C: return highlights ? text(data::c_highlights_scm()) : std::string_view();
    case Grammar::Cpp: return text(highlights ? data::cpp_highlights_scm() : data::cpp_injections_scm());
    case Grammar::Css: return highlights ? text(data::css_highlights_scm()) : std::string_view();
    case Grammar::Go: return highlights ? text(data::go_highlights_scm()) : std::string_view();
    case Grammar::JavaScript:
      return text(highlights ? data::javascript_highlights_scm() : data::javascript_injections_scm());
    case Grammar::TypeScript:
    case Grammar::Tsx: return highlights ? text(data::typescript_highlights_scm()) : std::string_view();
    case Grammar::Python: return highlights ? text(data::python_highlights_scm()) : std::string_view();
    case Grammar::Rust: return text(highlights ? data::rust_highlights_scm() : data::rust_injections_scm());
    case Grammar::Json: return highlights ? text(data::json_highlights_scm()) : std::string_view();
    case Grammar::Toml: return highlights ? text(data::toml_highlights_scm()) : std::string_view();
    case Grammar::Yaml: return highlights ? text(data::yaml_highlights_scm()) : std::string_view();
    case Grammar::Bash: return highlights ? text(data::bash_highlights_scm()) : std::string_view();
    case Grammar::Html: return text(highlights ? data::html_highlights_scm() : data::html_injections_scm());
    case Grammar::Markdown:
      return text(highlights ? data::markdown_highlights_scm() : data::markdown_injections_scm());
    case Grammar::MarkdownInline:
      return text(highlights ? data::markdown_inline_highlights_scm() : data::markdown_inline_injections_scm());
  }
  // Reached just for a value outside the enum.
  return {};
}

}  // namespace vessarin::code
