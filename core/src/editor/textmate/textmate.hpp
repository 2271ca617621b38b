// TextMate grammars: the JSON grammar reader, the compiled rules of one
// language (its own grammar and the grammars it includes), the per-line
// parse state and the line tokenizer. Regexes are the grammars' Oniguruma
// flavour, translated for PCRE2 and compiled once per grammar. A line that
// needs more than its step budget is a parse error: no tokens change scope
// and the state is the one from before the line. The built-in grammar set and
// the scope colours are `textmate_grammars.hpp`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::editor::textmate {

// One grammar as read from its JSON: kept as the document, rules compile on
// first use.
struct GrammarSource;

// The grammar files of a set, found by scope name (for includes of another
// grammar's scope) and by name.
class GrammarRegistry {
 public:
  GrammarRegistry();
  ~GrammarRegistry();
  GrammarRegistry(GrammarRegistry&&) noexcept;
  GrammarRegistry& operator=(GrammarRegistry&&) noexcept;

  // Reads one JSON grammar; false with `error` set when the text is not a
  // grammar (no JSON object, no "scopeName"). A later grammar of the same
  // scope name replaces the earlier one.
  bool add(std::string_view json, std::string* error = nullptr);
  const GrammarSource* by_scope(std::string_view scope_name) const;
  std::size_t size() const;

 private:
  std::map<std::string, std::shared_ptr<GrammarSource>, std::less<>> by_scope_;
};

// One token of a line: bytes [start, end) of the line and the scopes open
// over them, outermost first.
struct Token {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::string> scopes;
  bool operator==(const Token&) const = default;
};

// A stack of scopes, interned by the grammar that made it: equal stacks of
// one grammar have equal ids. -1 is the empty stack.
using ScopeStackId = std::int32_t;

// One token as the grammar keeps it: its scopes by id.
struct ScopedSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  ScopeStackId scopes = -1;
};

// One entry of the parse state's rule stack.
struct StackFrame {
  int rule = -1;                      // the begin/end or begin/while rule; -1 for the grammar's root
  int end_regex = -1;                 // the end (or while) regex with the begin's back-references filled in
  ScopeStackId scopes = -1;           // scopes open inside this frame (name and contentName)
  ScopeStackId name_scopes = -1;      // without the contentName, for the end match
  std::int64_t enter_pos = -1;        // where the begin matched on the line it was pushed on; -1 on later lines
  std::int64_t anchor_pos = -1;       // where \G may match; -1 on later lines
  bool begin_captured_eol = false;    // the begin took the line's end, so \G matches at the next line's start
  bool operator==(const StackFrame&) const = default;
};

// The state at the start of a line: copyable, so a highlighter keeps
// checkpoints of it. It holds ids of the grammar that made it and goes
// only with that grammar.
struct ParseState {
  std::vector<StackFrame> stack;
  bool first_line = true;
  bool operator==(const ParseState&) const = default;
};

struct LineLimits {
  // Regex searches a line may run before it is a parse error.
  std::size_t max_searches = 20000;
  // PCRE2's match limit for one search (its backtracking steps).
  std::uint32_t match_limit = 200000;
};

struct LineResult {
  std::vector<Token> tokens;  // cover the line's bytes in order; empty for an empty line
  bool error = false;         // the step budget ran out: one token, the state unchanged
};

// A line's tokens with interned scopes, for a caller that tokenizes many
// lines into one reused buffer.
struct ScopedLine {
  std::vector<ScopedSpan> spans;  // as LineResult's tokens
  bool error = false;
};

// The compiled rules of one language: its grammar and those it includes,
// with the regexes compiled as they are first needed.
class Grammar {
 public:
  // Nothing when the registry has no grammar of `scope_name`.
  static std::unique_ptr<Grammar> create(const GrammarRegistry& registry, std::string_view scope_name);
  ~Grammar();
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  const std::string& scope_name() const;
  const std::string& name() const;
  ParseState initial_state() const;

  // Tokenizes one line (without its line ending) and advances `state` to the
  // next line's start.
  LineResult tokenize_line(std::string_view line, ParseState& state, const LineLimits& limits = {});
  // The same with the scopes by id; `out` is overwritten.
  void tokenize_line(std::string_view line, ParseState& state, ScopedLine& out, const LineLimits& limits = {});

  // A stack's scopes, outermost first; its innermost scope; the stack
  // without that scope (-1 when it was the only one).
  std::vector<std::string> scopes_of(ScopeStackId id) const;
  std::string_view innermost_scope(ScopeStackId id) const;
  ScopeStackId outer_scopes(ScopeStackId id) const;

  // Whether searches first look for the strings every match of a regex
  // must contain (on unless a test compares with it off).
  void set_prefilter(bool on);

  // Regexes of this grammar that PCRE2 refused (their rules never match).
  std::size_t rejected_regex_count() const;

  struct Impl;

 private:
  explicit Grammar(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Translates an Oniguruma regex into PCRE2's syntax (\h, {,n}, (?m) and
// friends); `allow_a` and `allow_g` keep \A and \G, else they never match.
std::string translate_oniguruma(std::string_view source, bool allow_a, bool allow_g);

// Strings of which every match of a PCRE2 pattern (as compiled here)
// contains one, in the text it takes or reads ahead: a search from a
// position after which none of them occurs cannot match. Nothing when the
// pattern gives no such set (an alternative without a literal, a
// case-insensitive or extended part, a construct this reading gives up on).
std::optional<std::vector<std::string>> required_literals(std::string_view pattern);

}  // namespace vessarin::editor::textmate
