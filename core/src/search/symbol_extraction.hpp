// Finding declarations in source text without a parser.
//
// Two families of rules live here, both working on single lines:
//
// - Declaration lines per language (Rust, Python, JavaScript/TypeScript, Go,
//   Ruby, Java/Kotlin, C/C++): a trimmed line that starts a function, type,
//   module or similar item. The repo index stores these lines as a file's
//   "symbols", RepoMap ranks files by them, and the identifier fallbacks of
//   the navigation tools walk the same file list.
// - Named Rust items: which name a line defines (`rust_definition_name`,
//   `find_definition_line`) and how far the item reaches, doc comments and
//   attributes above it included (`count_leading_doc_lines`, which scans
//   braces while skipping strings, character literals, raw strings and
//   comments). The symbol tools and the change-impact analysis use these.
//
// Every pattern is RE2 (linear time), compiled once per process on first use
// and safe to use from many threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessarin::search {

// Lines of a text split at "\n", a "\r" before it dropped. The piece after a
// final "\n" is kept (an empty last line); an empty text gives one empty line.
std::vector<std::string_view> split_source_lines(std::string_view text);

// The language rows of declaration lines.
enum class DeclarationLanguage { Rust, Python, JavaScript, Go, Ruby, JavaKotlin, CFamily };

// The row for a path: the text after its last "." (the whole text when it has
// none), ASCII lower-cased, looked up in the extension lists ("rs"; "py";
// "js" "ts" "jsx" "tsx" "mjs" "cjs"; "go"; "rb"; "java" "kt"; "c" "h" "cc"
// "hh" "cpp" "hpp" "cxx"). None for any other extension.
std::optional<DeclarationLanguage> declaration_language(std::string_view path_text);

// True when the (already trimmed) line is a declaration line of `language`.
bool is_declaration_line(DeclarationLanguage language, std::string_view trimmed_line);

// A declaration line as it is stored: white-space runs joined by single
// blanks, trailing "{", " " and ":" characters removed, cut to its first
// 120 characters (Unicode scalar values).
std::string declaration_symbol_text(std::string_view trimmed_line);

inline constexpr std::size_t kMaxSymbolsPerFile = 40;

struct DeclarationSite {
  std::size_t line = 0;  // 1-based line number in the file
  std::string text;      // the stored form (declaration_symbol_text)
};

// The declaration lines of a file's text in file order, at most `max_sites`
// (reading stops at the last one). Empty stored forms are left out.
std::vector<DeclarationSite> extract_declaration_sites(DeclarationLanguage language, std::string_view text,
                                                       std::size_t max_sites = kMaxSymbolsPerFile);

// ---- Named Rust items -------------------------------------------------------

// How a definition line matched (the order in which the rules are tried).
enum class RustItemKind { MacroRules, Function, Type, ConstStatic, Impl };

struct RustDefinition {
  RustItemKind kind = RustItemKind::Function;
  std::string name;  // for an impl block the implemented text, e.g. "Display for Point"
};

// The item a trimmed Rust line defines, by the first of the five line rules
// (macro_rules!, fn, struct/enum/trait/type, const/static, impl) that matches.
std::optional<RustDefinition> rust_definition_name(std::string_view trimmed_line);

// The leading identifier of a word: "&" and "*" dropped from its start, then
// the longest prefix of Unicode letters, digits and "_".
std::string extract_identifier(std::string_view word);

// Index of the first line whose keyword (fn, struct, enum, trait, type, const,
// static, macro_rules, impl, union, mod) is followed by exactly `name`; lines
// starting with "//" are skipped. For impl the name is the type after "for"
// (or after impl when there is no "for").
std::optional<std::size_t> find_definition_line(const std::vector<std::string_view>& lines, std::string_view name);

// The span of the item defined at line `index`, as 0-based inclusive line
// indices: the start climbs over the "///", "//!", "#[" and "#![" lines
// directly above it, the end is the line that closes its outermost brace (or
// holds the ";" of an item without a body). When the file ends first the end
// is `index`.
std::pair<std::size_t, std::size_t> count_leading_doc_lines(const std::vector<std::string_view>& lines,
                                                            std::size_t index);

}  // namespace vessarin::search
