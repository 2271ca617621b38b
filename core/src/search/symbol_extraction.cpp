/*
 * Finds declarations in source text with line patterns and a small character scanner instead of a
 * full parser. For the repo index, declaration_language picks a language from the path and
 * extract_declaration_sites tests each trimmed line against that language's pattern. For Rust
 * items, rust_definition_name classifies a single line, find_definition_line looks up a name, and
 * count_leading_doc_lines turns a line index into the span of the item. The patterns are compiled
 * on first use and then shared read-only; nothing else is kept between calls.
 */
#include "search/symbol_extraction.hpp"

#include <re2/re2.h>

#include <array>
#include <memory>

#include "search/search_common.hpp"
#include "search/text_scan.hpp"
#include "util/text.hpp"

namespace vessarin::search {

// The result has at least one element: empty text gives one empty line, and "a\n" gives "a" and
// "". The views point into text, which must outlive them.
std::vector<std::string_view> split_source_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

namespace {

struct DeclarationRow {
  DeclarationLanguage language;
  const char* pattern;
};

// The language value is used as an index into the compiled patterns, so the rows must stand in the
// order of the enum. Each alternative starts with "^" and expects a line whose indentation has
// been removed.
constexpr std::array<DeclarationRow, 7> kDeclarationRows = {{
    {DeclarationLanguage::Rust,
     R"(^(pub(\([^)]*\))?\s+)?(default\s+)?(async\s+)?(unsafe\s+)?(extern\s+)?(fn|struct|enum|trait|impl|mod|const|static|type|union)\b|^macro_rules!\s)"},
    {DeclarationLanguage::Python, R"(^(async\s+)?(def|class)\s)"},
    {DeclarationLanguage::JavaScript,
     R"(^(export\s+)?(default\s+)?(declare\s+)?(abstract\s+)?(async\s+)?(function|class|interface|type|enum|namespace)\b)"},
    {DeclarationLanguage::Go, R"(^(func|type)\s)"},
    {DeclarationLanguage::Ruby, R"(^(class|module|def)\s)"},
    {DeclarationLanguage::JavaKotlin,
     R"(^(public\s+|private\s+|protected\s+|abstract\s+|final\s+|static\s+|sealed\s+)*(class|interface|enum|record|fun)\b)"},
    {DeclarationLanguage::CFamily, R"(^(struct|class|enum|union|namespace|template|typedef)\b)"},
}};

// Compiled once, read-only afterwards (function-local statics initialise
// safely when several workers arrive together).
const std::array<std::unique_ptr<RE2>, 7>& declaration_patterns() {
  static const std::array<std::unique_ptr<RE2>, 7> patterns = [] {
    std::array<std::unique_ptr<RE2>, 7> out;
    RE2::Options opts;
    // With logging off, a pattern that fails to compile shows itself only through lines that never
    // match.
    opts.set_log_errors(false);
    for (std::size_t i = 0; i < kDeclarationRows.size(); ++i) {
      out[i] = std::make_unique<RE2>(kDeclarationRows[i].pattern, opts);
    }
    return out;
  }();
  return patterns;
}

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct RustRule {
  RustItemKind kind;
  const char* pattern;
};

// Tried from top to bottom, and the first match wins. Function must come before ConstStatic:
// "const fn new()" would otherwise match the latter with "fn" as its name. Each pattern has
// exactly one capturing group, the name.
constexpr std::array<RustRule, 5> kRustRules = {{
    {RustItemKind::MacroRules, R"(^macro_rules!\s*([A-Za-z_][A-Za-z0-9_]*)\b)"},
    {RustItemKind::Function,
     R"re(^(?:pub(?:\([^)]*\))?\s+)?(?:(?:async|const|unsafe)\s+)*(?:extern(?:\s+"[^"]+")?\s+)?fn\s+([A-Za-z_][A-Za-z0-9_]*)\b)re"},
    {RustItemKind::Type, R"(^(?:pub(?:\([^)]*\))?\s+)?(?:struct|enum|trait|type)\s+([A-Za-z_][A-Za-z0-9_]*)\b)"},
    {RustItemKind::ConstStatic, R"(^(?:pub(?:\([^)]*\))?\s+)?(?:const|static)\s+(?:mut\s+)?([A-Za-z_][A-Za-z0-9_]*)\b)"},
    {RustItemKind::Impl, R"(^(?:unsafe\s+)?impl(?:\s*<[^>]*>)?\s+([^\{;]+?)(?:\s+where\b|\s*\{|$))"},
}};

// Keeps the order of kRustRules, because rust_definition_name uses one index for both the pattern
// and its kind.
const std::array<std::unique_ptr<RE2>, 5>& rust_rules() {
  static const std::array<std::unique_ptr<RE2>, 5> rules = [] {
    std::array<std::unique_ptr<RE2>, 5> out;
    RE2::Options opts;
    opts.set_log_errors(false);
    for (std::size_t i = 0; i < kRustRules.size(); ++i) out[i] = std::make_unique<RE2>(kRustRules[i].pattern, opts);
    return out;
  }();
  return rules;
}

constexpr std::array<std::string_view, 11> kDefinitionKeywords = {
    "fn", "struct", "enum", "trait", "type", "const", "static", "macro_rules", "impl", "union", "mod"};

bool is_definition_keyword(std::string_view w) {
  for (auto k : kDefinitionKeywords) {
    if (w == k) return true;
  }
  return false;
}

}  // namespace

// Upper and lower case are treated alike, so "A.RS" is Rust. No listed extension is longer than
// four bytes, so longer ones are turned away before the copy. None makes the index builder skip
// the file.
std::optional<DeclarationLanguage> declaration_language(std::string_view path_text) {
  const std::string_view ext_raw = file_extension(path_text);
  if (ext_raw.size() > 4) return std::nullopt;
  const std::string ext = text::to_lower_ascii(ext_raw);
  if (ext == "rs") return DeclarationLanguage::Rust;
  if (ext == "py") return DeclarationLanguage::Python;
  if (ext == "js" || ext == "ts" || ext == "jsx" || ext == "tsx" || ext == "mjs" || ext == "cjs")
    return DeclarationLanguage::JavaScript;
  if (ext == "go") return DeclarationLanguage::Go;
  if (ext == "rb") return DeclarationLanguage::Ruby;
  if (ext == "java" || ext == "kt") return DeclarationLanguage::JavaKotlin;
  if (ext == "c" || ext == "h" || ext == "cc" || ext == "hh" || ext == "cpp" || ext == "hpp" || ext == "cxx")
    return DeclarationLanguage::CFamily;
  return std::nullopt;
}

// PartialMatch accepts a match at any position; it is the "^" in the patterns that ties it to the
// start of the line.
bool is_declaration_line(DeclarationLanguage language, std::string_view trimmed_line) {
  const auto& patterns = declaration_patterns();
  const RE2& re = *patterns[static_cast<std::size_t>(language)];
  return RE2::PartialMatch(re2::StringPiece(trimmed_line.data(), trimmed_line.size()), re);
}

// Drops the opening of a body from the end, so "class A:" becomes "class A". The limit of 120
// counts characters, not bytes, so none is cut in half. The result can be empty.
std::string declaration_symbol_text(std::string_view trimmed_line) {
  std::string out = join_whitespace_runs(trimmed_line);
  while (!out.empty() && (out.back() == '{' || out.back() == ' ' || out.back() == ':')) out.pop_back();
  return std::string(take_scalars(out, 120));
}

// Line numbers start at 1 and count every line, matching or not. Scanning stops as soon as
// max_sites entries are found, so those returned are the first ones in the text.
std::vector<DeclarationSite> extract_declaration_sites(DeclarationLanguage language, std::string_view text,
                                                       std::size_t max_sites) {
  std::vector<DeclarationSite> sites;
  if (max_sites == 0) return sites;
  std::size_t start = 0;
  std::size_t number = 0;
  // The "<=" allows one last empty line after a final line break; it is then skipped as empty. The
  // loop ends through the break below.
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, stop - start);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trim_unicode(line);
    if (!trimmed.empty() && is_declaration_line(language, trimmed)) {
      std::string symbol = declaration_symbol_text(trimmed);
      if (!symbol.empty()) {
        sites.push_back({number, std::move(symbol)});
        if (sites.size() >= max_sites) break;
      }
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return sites;
}

// For an impl block the name is the whole header after the generics: "impl<T> Show for Bar<T> {"
// gives "Show for Bar<T>".
std::optional<RustDefinition> rust_definition_name(std::string_view trimmed_line) {
  const auto& rules = rust_rules();
  const re2::StringPiece subject(trimmed_line.data(), trimmed_line.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    re2::StringPiece group;
    if (RE2::PartialMatch(subject, *rules[i], &group)) {
      std::string name(trim_unicode(std::string_view(group.data(), group.size())));
      return RustDefinition{kRustRules[i].kind, std::move(name)};
    }
  }
  return std::nullopt;
}

// Leading "&" and "*" are skipped, then letters, digits and "_" are taken: "&Foo<T>" gives "Foo"
// and "run(x:" gives "run". A word that begins with another sign, such as "<T>", gives an empty
// string.
std::string extract_identifier(std::string_view word) {
  std::size_t i = 0;
  while (i < word.size() && (word[i] == '&' || word[i] == '*')) ++i;
  const std::size_t begin = i;
  while (i < word.size()) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (c < 0x80) {
      if (!(ascii_alnum(static_cast<char>(c)) || c == '_')) break;
      ++i;
      continue;
    }
    std::size_t len = 0;
    const char32_t cp = decode_scalar(word, i, len);
    if (!is_unicode_alnum(cp)) break;
    i += len;
  }
  return std::string(word.substr(begin, i - begin));
}

// Returns the zero-based index of the first line that defines name, compared exactly and with
// case. It works on words split at blanks, so modifiers before the keyword do not matter.
std::optional<std::size_t> find_definition_line(const std::vector<std::string_view>& lines, std::string_view name) {
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = trim_unicode_start(lines[index]);
    if (line.starts_with("//")) continue;
    const std::vector<std::string_view> words = split_unicode_whitespace(line);
    for (std::size_t w = 0; w < words.size(); ++w) {
      std::string_view word = words[w];
      while (!word.empty() && word.back() == '!') word.remove_suffix(1);
      // The search goes on after a keyword whose next word is not the name. In "const fn new()"
      // the word "const" offers "fn", which fails, and then "fn" offers "new".
      if (!is_definition_keyword(word)) continue;
      std::optional<std::string_view> candidate;
      if (word == "impl") {
        std::optional<std::size_t> for_at;
        for (std::size_t f = 0; f < words.size(); ++f) {
          if (words[f] == "for") {
            for_at = f;
            break;
          }
        }
        // A trait implementation is found under its type, not its trait: "impl Show for Bar"
        // answers to "Bar". Without "for", the word after "impl" is taken.
        const std::size_t after = for_at ? *for_at + 1 : w + 1;
        if (after < words.size()) candidate = words[after];
      } else if (w + 1 < words.size()) {
        candidate = words[w + 1];
      }
      if (candidate && extract_identifier(*candidate) == name) return index;
    }
  }
  return std::nullopt;
}

// Returns the first and last line of an item, zero-based and both inclusive, with the doc comments
// and attributes directly above it. An index past the end comes back unchanged as both values.
std::pair<std::size_t, std::size_t> count_leading_doc_lines(const std::vector<std::string_view>& lines,
                                                            std::size_t index) {
  if (index >= lines.size()) return {index, index};
  std::size_t start = index;
  while (start > 0) {
    // Walks upwards until the first line that is neither doc comment nor attribute; a blank line
    // ends it too.
    const std::string_view above = trim_unicode_start(lines[start - 1]);
    if (above.starts_with("///") || above.starts_with("//!") || above.starts_with("#[") ||
        above.starts_with("#![")) {
      --start;
    } else {
      break;
    }
  }

  // Mode and depth carry over from line to line, so braces and semicolons inside strings or
  // comments that span several lines are not counted.
  enum class Mode { Code, String, Char, Raw, Block };
  Mode mode = Mode::Code;
  std::size_t raw_hashes = 0;
  int block_depth = 0;
  long depth = 0;
  bool seen_brace = false;
  for (std::size_t li = index; li < lines.size(); ++li) {
    const std::string_view s = lines[li];
    std::size_t i = 0;
    // Length of the character at byte `at` (1 past the end of the line).
    auto char_len = [&](std::size_t at) -> std::size_t {
      if (at >= s.size()) return 1;
      std::size_t len = 0;
      decode_scalar(s, at, len);
      return len == 0 ? 1 : len;
    };
    while (i < s.size()) {
      const char c = s[i];
      switch (mode) {
        case Mode::String:
          if (c == '\\') {
            // The backslash and the character after it are passed together, so an escaped quote
            // does not end the string. At the end of a line this only steps past it, and the
            // string continues on the next.
            i += 1 + char_len(i + 1);
          } else {
            if (c == '"') mode = Mode::Code;
            i += char_len(i);
          }
          continue;
        case Mode::Char:
          if (c == '\\') {
            i += 1 + char_len(i + 1);
          } else {
            if (c == '\'') mode = Mode::Code;
            i += char_len(i);
          }
          continue;
        case Mode::Raw:
          if (c == '"') {
            std::size_t h = 0;
            while (h < raw_hashes && i + 1 + h < s.size() && s[i + 1 + h] == '#') ++h;
            // A raw string ends only at a quote followed by as many "#" as opened it. In
            // r##"a"#b"## the middle quote has one and is skipped.
            if (h == raw_hashes) {
              mode = Mode::Code;
              i += 1 + h;
              continue;
            }
          }
          i += char_len(i);
          continue;
        case Mode::Block:
          if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            ++block_depth;
            i += 2;
          } else if (c == '*' && i + 1 < s.size() && s[i + 1] == '/') {
            --block_depth;
            i += 2;
            if (block_depth == 0) mode = Mode::Code;
          } else {
            i += char_len(i);
          }
          continue;
        case Mode::Code:
          break;
      }
      // This leaves the loop over the characters, not just a branch, and scanning resumes on the
      // next line still in Code mode.
      if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') break;  // line comment: rest of line
      if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        mode = Mode::Block;
        block_depth = 1;
        i += 2;
        continue;
      }
      if (c == '"') {
        mode = Mode::String;
        ++i;
        continue;
      }
      if (c == 'r' && i + 1 < s.size() && (s[i + 1] == '#' || s[i + 1] == '"')) {
        std::size_t j = i + 1;
        std::size_t hashes = 0;
        while (j < s.size() && s[j] == '#') {
          ++hashes;
          ++j;
        }
        if (j < s.size() && s[j] == '"') {
          mode = Mode::Raw;
          raw_hashes = hashes;
          i = j + 1;
          continue;
        }
        // An "r#" without a quote is a raw identifier such as r#type, so only the "r" is passed.
        ++i;
        continue;
      }
      if (c == '\'') {
        const std::size_t next = i + 1;
        const bool escaped = next < s.size() && s[next] == '\\';
        bool closes = false;
        // Tells a character literal from a lifetime. In 'a' a quote follows the one character, so
        // Char mode begins; in 'static it does not, and only the quote is passed. Without this,
        // '{' would count as a brace, or a lifetime would swallow the code after it.
        if (!escaped && next < s.size()) {
          const std::size_t after = next + char_len(next);
          closes = after < s.size() && s[after] == '\'';
        }
        if (escaped || closes) mode = Mode::Char;
        ++i;
        continue;
      }
      if (c == '{') {
        ++depth;
        seen_brace = true;
      } else if (c == '}') {
        const long was = depth;
        --depth;
        // The item ends where the outermost brace closes. For "fn f() { if x { } }" the depth runs
        // 1, 2, 1, 0, and the last brace gives the end line.
        if (seen_brace && was == 1) return {start, li};
      } else if (c == ';') {
        // Items without a body, such as "mod a;", end at the semicolon. Once a brace has been
        // seen, semicolons belong to the body and are ignored.
        if (!seen_brace && depth == 0) return {start, li};
      }
      i += char_len(i);
    }
  }
  // No end was found before the text ran out, so the span closes at the definition line itself and
  // still includes the lines above it.
  return {start, index};
}

}  // namespace vessarin::search
