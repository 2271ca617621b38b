// The built-in TextMate grammar set (JSON grammars embedded at build time,
// the plain-text grammar last-resort), our table of file extensions per
// grammar, the lookup of a language key, and the colour of a token's scopes
// as a name of the editor's highlight palette.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/textmate/textmate.hpp"

namespace vessarin::editor::textmate {

inline constexpr std::string_view kPlainTextName = "Plain Text";
inline constexpr std::string_view kPlainTextScope = "text.plain";

// One entry of the set: the grammar's name (its file's name in the package,
// "Plain Text" for the plain one), its scope name and the file extensions
// it serves.
struct GrammarEntry {
  std::string name;
  std::string scope_name;
  std::vector<std::string> extensions;
};

class GrammarSet {
 public:
  // The built-in set; read once per worker.
  static const GrammarSet& builtin();
  // A set of our own (tests): the plain-text grammar is added first.
  GrammarSet(std::vector<GrammarEntry> entries, const std::vector<std::string_view>& json_grammars);

  const std::vector<GrammarEntry>& entries() const { return entries_; }
  const GrammarRegistry& registry() const { return registry_; }

  // A language key's grammar: by extension ignoring ASCII case from the last
  // grammar to the first, then by name likewise, else plain text.
  const GrammarEntry& lookup(std::string_view language) const;
  // The entry of this name; the plain-text one when there is none.
  const GrammarEntry& by_name(std::string_view name) const;

 private:
  std::vector<GrammarEntry> entries_;
  GrammarRegistry registry_;
};

// The highlight name a scope colours as: the longest entry of our table
// that is the scope or a dot-separated prefix of it; empty for none.
std::string_view scope_highlight_name(std::string_view scope);

// The highlight name of a token: its innermost scope with one decides;
// empty when none has one (the default text colour).
std::string_view scopes_highlight_name(const std::vector<std::string>& scopes);

}  // namespace vessarin::editor::textmate
