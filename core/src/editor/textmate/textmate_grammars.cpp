/*
 * Turns the embedded grammar JSON into one searchable set and maps token scopes to highlight
 * names. The table of built-in grammars is walked once, when the shared set is first asked for;
 * each row gives a text for the registry and an entry with its scope name and extensions. Lookups
 * then read the entries and fall back to the plain-text entry in front, so they return a reference
 * for whatever key they get. The scope functions at the end use a fixed table of their own and
 * need no grammar set.
 */
#include "editor/textmate/textmate_grammars.hpp"

#include <cstdint>
#include <span>
#include <utility>

namespace vessarin::editor::textmate {

// The grammar files of the tm-grammars package, embedded at build time
// (core/CMakeLists.txt keeps the same list).
namespace data {
// Each use declares one accessor returning the bytes of a grammar. The definitions come from the
// embedded data, so a name here that has no counterpart there fails at link time.
#define VESSARIN_TM_GRAMMAR(fn) std::span<const std::uint8_t> fn();
VESSARIN_TM_GRAMMAR(tm_java_json)
VESSARIN_TM_GRAMMAR(tm_kotlin_json)
VESSARIN_TM_GRAMMAR(tm_csharp_json)
VESSARIN_TM_GRAMMAR(tm_ruby_json)
VESSARIN_TM_GRAMMAR(tm_php_json)
VESSARIN_TM_GRAMMAR(tm_lua_json)
VESSARIN_TM_GRAMMAR(tm_perl_json)
VESSARIN_TM_GRAMMAR(tm_sql_json)
VESSARIN_TM_GRAMMAR(tm_swift_json)
VESSARIN_TM_GRAMMAR(tm_scala_json)
VESSARIN_TM_GRAMMAR(tm_haskell_json)
VESSARIN_TM_GRAMMAR(tm_docker_json)
VESSARIN_TM_GRAMMAR(tm_make_json)
VESSARIN_TM_GRAMMAR(tm_ini_json)
VESSARIN_TM_GRAMMAR(tm_xml_json)
VESSARIN_TM_GRAMMAR(tm_diff_json)
VESSARIN_TM_GRAMMAR(tm_powershell_json)
VESSARIN_TM_GRAMMAR(tm_bat_json)
VESSARIN_TM_GRAMMAR(tm_groovy_json)
VESSARIN_TM_GRAMMAR(tm_r_json)
VESSARIN_TM_GRAMMAR(tm_dart_json)
VESSARIN_TM_GRAMMAR(tm_clojure_json)
VESSARIN_TM_GRAMMAR(tm_elixir_json)
VESSARIN_TM_GRAMMAR(tm_erlang_json)
VESSARIN_TM_GRAMMAR(tm_fsharp_json)
VESSARIN_TM_GRAMMAR(tm_julia_json)
VESSARIN_TM_GRAMMAR(tm_objective_c_json)
VESSARIN_TM_GRAMMAR(tm_vb_json)
VESSARIN_TM_GRAMMAR(tm_cmake_json)
#undef VESSARIN_TM_GRAMMAR
}  // namespace data

namespace {

// One row of the built-in table. `bytes` is a pointer to the accessor, not the data, so building
// the table reads no grammar; the views point at string literals and stay valid after the row is
// gone.
struct BuiltinGrammar {
  std::string_view name;
  std::string_view scope_name;
  std::span<const std::uint8_t> (*bytes)();
  std::vector<std::string> extensions;
};

// Most of the package's grammars carry no file types, so each gets its
// extensions here: the package's name and aliases and the usual suffixes.
std::vector<BuiltinGrammar> builtin_grammars() {
  // Row order counts when two rows share an extension: lookup() walks from the back, so the later
  // row wins. The table is built afresh per call, which lets the caller move the extension lists
  // out of it.
  return {
      {"java", "source.java", data::tm_java_json, {"java", "jav"}},
      {"kotlin", "source.kotlin", data::tm_kotlin_json, {"kt", "kts", "kotlin"}},
      {"csharp", "source.cs", data::tm_csharp_json, {"cs", "csx", "csharp"}},
      {"ruby", "source.ruby", data::tm_ruby_json, {"rb", "ruby", "rake", "gemspec", "ru", "rbw"}},
      {"php", "source.php", data::tm_php_json, {"php", "phtml", "php4", "php5", "phps"}},
      {"lua", "source.lua", data::tm_lua_json, {"lua"}},
      {"perl", "source.perl", data::tm_perl_json, {"pl", "pm", "perl", "pod", "psgi"}},
      {"sql", "source.sql", data::tm_sql_json, {"sql", "ddl", "dml"}},
      {"swift", "source.swift", data::tm_swift_json, {"swift"}},
      {"scala", "source.scala", data::tm_scala_json, {"scala", "sc", "sbt"}},
      {"haskell", "source.haskell", data::tm_haskell_json, {"hs", "hs-boot", "hsig"}},
      {"docker", "source.dockerfile", data::tm_docker_json, {"dockerfile", "docker", "containerfile"}},
      {"make", "source.makefile", data::tm_make_json, {"mk", "mak", "make", "makefile"}},
      {"ini", "source.ini", data::tm_ini_json, {"ini", "cfg", "conf", "properties", "editorconfig"}},
      {"xml", "text.xml", data::tm_xml_json, {"xml", "xsd", "xsl", "xslt", "svg", "plist", "csproj", "xaml"}},
      {"diff", "source.diff", data::tm_diff_json, {"diff", "patch", "rej"}},
      {"powershell", "source.powershell", data::tm_powershell_json, {"ps1", "psm1", "psd1", "ps", "pwsh"}},
      {"bat", "source.batchfile", data::tm_bat_json, {"bat", "cmd", "batch"}},
      {"groovy", "source.groovy", data::tm_groovy_json, {"groovy", "gradle", "gvy"}},
      {"r", "source.r", data::tm_r_json, {"r", "rprofile"}},
      {"dart", "source.dart", data::tm_dart_json, {"dart"}},
      {"clojure", "source.clojure", data::tm_clojure_json, {"clj", "cljs", "cljc", "edn"}},
      {"elixir", "source.elixir", data::tm_elixir_json, {"ex", "exs"}},
      {"erlang", "source.erlang", data::tm_erlang_json, {"erl", "hrl", "escript"}},
      {"fsharp", "source.fsharp", data::tm_fsharp_json, {"fs", "fsi", "fsx"}},
      {"julia", "source.julia", data::tm_julia_json, {"jl"}},
      {"objective-c", "source.objc", data::tm_objective_c_json, {"m", "objc"}},
      {"vb", "source.asp.vb.net", data::tm_vb_json, {"vb"}},
      {"cmake", "source.cmake", data::tm_cmake_json, {"cmake"}},
  };
}

// With no patterns, this grammar gives text nothing but its root scope. Its scopeName has to stay
// equal to kPlainTextScope, which the matching entry carries.
constexpr std::string_view kPlainTextGrammar =
    R"({"name":"Plain Text","scopeName":"text.plain","patterns":[]})";

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded ('K' is 75, 75 - 65 + 97 = 107, 'k'), so the result does not depend
    // on the locale and bytes of multi-byte characters compare as they are.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The plain-text entry goes in before the caller's, so entries_ is not empty even for an empty
// argument, and entries_.front() is the fallback that lookup() and by_name() rely on. The two
// arguments are not matched up by index here; an entry names its grammar by scope name.
GrammarSet::GrammarSet(std::vector<GrammarEntry> entries, const std::vector<std::string_view>& json_grammars) {
  entries_.push_back(GrammarEntry{std::string(kPlainTextName), std::string(kPlainTextScope), {"txt", "text"}});
  registry_.add(kPlainTextGrammar);
  for (GrammarEntry& entry : entries) entries_.push_back(std::move(entry));
  for (std::string_view text : json_grammars) registry_.add(text);
}

const GrammarSet& GrammarSet::builtin() {
  // Never destroyed: highlight workers that outlive the window (their join is
  // handed to the blocking pool) may still look a language up while the
  // program's statics are torn down.
  static const GrammarSet& set = *[] {
    std::vector<GrammarEntry> entries;
    std::vector<std::string_view> texts;
    for (BuiltinGrammar& g : builtin_grammars()) {
      const std::span<const std::uint8_t> bytes = g.bytes();
      // The size is passed along because the embedded bytes are not assumed to end in a NUL.
      texts.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      // The extensions are moved out of the temporary table, which the range-for keeps alive until
      // the loop ends.
      entries.push_back(GrammarEntry{std::string(g.name), std::string(g.scope_name), std::move(g.extensions)});
    }
    return new GrammarSet(std::move(entries), texts);
  }();
  return set;
}

// An empty key goes straight to plain text. The returned reference points into entries_ and lives
// as long as the set.
const GrammarEntry& GrammarSet::lookup(std::string_view language) const {
  if (!language.empty()) {
    // The extension pass covers the whole set before any name is tried, so an extension of one
    // grammar beats the name of another. Walking backwards puts plain text last, so an entry that
    // also claims "txt" takes it over.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      for (const std::string& ext : it->extensions) {
        if (ascii_iequal(ext, language)) return *it;
      }
    }
    // Reached by keys that are no extension, such as "elixir", whose row lists just "ex" and
    // "exs".
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (ascii_iequal(it->name, language)) return *it;
    }
  }
  return entries_.front();
}

// Unlike lookup(), this compares names exactly and takes the first match: "java" finds its entry,
// "Java" gives plain text.
const GrammarEntry& GrammarSet::by_name(std::string_view name) const {
  for (const GrammarEntry& entry : entries_) {
    if (entry.name == name) return entry;
  }
  return entries_.front();
}

namespace {

struct ScopeMapping {
  std::string_view scope;
  std::string_view highlight;
};

// The order of the rows does not matter, since the longest fitting scope wins. A more specific row
// can therefore be added anywhere to override a broader one.
constexpr ScopeMapping kScopeMappings[] = {
    {"comment", "comment"},
    {"string", "string"},
    {"constant.numeric", "number"},
    {"constant.language", "constant.builtin"},
    {"keyword", "keyword"},
    {"storage", "keyword"},
    {"entity.name.function", "function"},
    {"support.function", "function"},
    {"entity.name.type", "type"},
    {"entity.name.class", "type"},
    {"support.type", "type"},
    {"variable.parameter", "variable.parameter"},
    {"entity.name.tag", "tag"},
    {"entity.other.attribute-name", "attribute"},
    {"constant.character.escape", "escape"},
    {"markup.heading", "text.title"},
};

}  // namespace

std::string_view scope_highlight_name(std::string_view scope) {
  std::string_view best;
  std::size_t best_len = 0;
  for (const ScopeMapping& m : kScopeMappings) {
    // The dot check keeps matches to whole scope parts: "string" fits "string.quoted", where index
    // 6 is a dot, but not "strings". The index is in range because a scope that starts with the
    // row's scope without being equal to it is longer.
    const bool fits = scope == m.scope || (scope.starts_with(m.scope) && scope[m.scope.size()] == '.');
    if (fits && m.scope.size() > best_len) {
      best = m.highlight;
      best_len = m.scope.size();
    }
  }
  return best;
}

std::string_view scopes_highlight_name(const std::vector<std::string>& scopes) {
  // Scopes are listed from outermost to innermost, hence the reverse walk. Those without a mapping
  // are passed over: for "string.quoted.double" then "punctuation.definition.string.begin", the
  // second has no row and the token gets "string".
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    if (std::string_view name = scope_highlight_name(*it); !name.empty()) return name;
  }
  return {};
}

}  // namespace vessarin::editor::textmate
