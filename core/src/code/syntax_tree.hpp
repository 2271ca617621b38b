// Syntax trees of source text, from the tree-sitter library and the grammars
// of code/grammar.hpp. This is the only place that sees the C interface:
// callers work with these small value types and never with tree-sitter's own.
//
// A `Parser` turns text into a `SyntaxTree` with one grammar (from scratch,
// or incrementally from an edited earlier tree); a `SyntaxQuery` is a
// compiled tree-sitter query that lists its captures over a tree, with the
// query's text predicates (#eq?, #not-eq?, #match?, #not-match?, #any-of? and
// their any-/not- forms) evaluated here. Nodes are light views that stay valid
// only while their tree lives. None of these objects is shared between
// threads; a compiled query may be run from several threads at once (each run
// has its own cursor).
//
// What the area holds (core/ARCHITECTURE.md points here):
// The sixteen tree-sitter grammars, the language ids they serve and their published queries embedded as shipped
// (`code/grammar.hpp`); `Parser`, `SyntaxTree`, `SyntaxQuery` with its text predicates, `#match?` through
// `rx::SafeRegex` (`query_predicates.hpp`). The grammars compile once into the static library `vessarin_grammars`
// (cmake/TreeSitter.cmake).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "code/grammar.hpp"
#include "util/result.hpp"

namespace vessarin::code {

// A position in the source: 0-based row and 0-based byte column.
struct TextPoint {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool operator==(const TextPoint&) const = default;
};

// A stretch of the source in bytes and points; `end` is exclusive.
struct TextRange {
  std::uint32_t start_byte = 0;
  std::uint32_t end_byte = 0;
  TextPoint start_point;
  TextPoint end_point;
  bool operator==(const TextRange&) const = default;
};

// One replaced span, in bytes and points of the old and the new text.
struct TextEdit {
  std::uint32_t start_byte = 0;
  std::uint32_t old_end_byte = 0;
  std::uint32_t new_end_byte = 0;
  TextPoint start_point;
  TextPoint old_end_point;
  TextPoint new_end_point;
};

// A node of a syntax tree, or the null node.
class SyntaxNode {
 public:
  SyntaxNode() = default;

  bool is_null() const;
  // A node of a named rule (not an anonymous token such as "=" or ";").
  bool is_named() const;
  std::string_view kind() const;  // the grammar's node type name ("" for the null node)
  // Whether the node or a node below it is an error or a missing token.
  bool has_error() const;
  SyntaxNode parent() const;
  SyntaxNode child_by_field(std::string_view field) const;
  std::uint32_t start_byte() const;
  std::uint32_t end_byte() const;
  TextPoint start_point() const;
  TextPoint end_point() const;
  TextRange range() const;
  // Every child, named or not.
  std::uint32_t child_count() const;
  SyntaxNode child(std::uint32_t index) const;
  // Every child in order, in one walk (`child` looks each one up anew).
  std::vector<SyntaxNode> children() const;
  // The same node of the same tree.
  bool same_as(const SyntaxNode& other) const;
  // The node's bytes of the text the tree was parsed from.
  std::string_view text(std::string_view source) const;

 private:
  friend struct SyntaxAccess;
  // Storage of the library's node value (four words of context, an id and
  // its tree), kept opaque here.
  std::uint32_t context_[4] = {0, 0, 0, 0};
  const void* id_ = nullptr;
  const void* tree_ = nullptr;
};

class SyntaxTree {
 public:
  SyntaxTree();
  ~SyntaxTree();
  SyntaxTree(SyntaxTree&&) noexcept;
  SyntaxTree& operator=(SyntaxTree&&) noexcept;

  bool empty() const;
  SyntaxNode root() const;
  // Tells the tree about an edit of its text before it is reparsed.
  void apply_edit(const TextEdit& edit);

 private:
  friend struct SyntaxAccess;
  friend class Parser;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Parser {
 public:
  // Fails when the grammar cannot be set (an ABI the library does not read).
  static Result<Parser> create(Grammar grammar);
  ~Parser();
  Parser(Parser&&) noexcept;
  Parser& operator=(Parser&&) noexcept;

  Grammar grammar() const;
  // Switches to another grammar; on failure the parser keeps its grammar.
  Result<void> set_grammar(Grammar grammar);

  // Parses `text`; with `old` (already told about the edit) only the changed
  // parts are parsed again. Fails only when the library gives no tree.
  Result<SyntaxTree> parse(std::string_view text, const SyntaxTree* old = nullptr);

  // Limits the next parses to these ranges (sorted, not overlapping); an
  // empty list means the whole text. False when the library refuses them.
  bool set_included_ranges(const std::vector<TextRange>& ranges);

  // Asked now and then while a parse runs (every hundred or so steps of the
  // library); when it answers true the parse is given up and yields no tree.
  // Empty: every parse runs to its end.
  void set_give_up(std::function<bool()> give_up);

 private:
  struct Impl;
  explicit Parser(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One capture as the capture cursor reports it.
struct QueryCapture {
  std::uint32_t index = 0;  // the capture's index in the query (its name: `capture_name`)
  std::uint32_t pattern = 0;
  SyntaxNode node;
};

// One capture of a match: the capture's index in the query and its node.
struct MatchCapture {
  std::uint32_t index = 0;
  SyntaxNode node;
};

// A `#set!` directive of a pattern: its key and its value, if it has one.
struct QueryProperty {
  std::string key;
  std::optional<std::string> value;
};

class SyntaxQuery;

// The captures of a query over a tree one by one, in the capture cursor's
// order (by position), skipping matches whose text predicates fail; a
// capture can be looked at before it is taken. `with_match` tells for which
// patterns a capture carries all captures of its match (copied, since the
// cursor reuses its storage). The query, the tree and the source must
// outlive the stream.
class CaptureStream {
 public:
  struct Item {
    QueryCapture capture;
    std::uint32_t match_id = 0;
    std::vector<MatchCapture> match;  // filled for patterns `with_match` holds for
  };
  CaptureStream(const SyntaxQuery& query, const SyntaxTree& tree, std::string_view source,
                std::function<bool(std::uint32_t pattern)> with_match);
  ~CaptureStream();
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  const Item* peek();
  std::optional<Item> next();
  // Drops the rest of a match: its captures not yet given are not given.
  void remove_match(std::uint32_t match_id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class SyntaxQuery {
 public:
  // Compiles a query for a grammar. The error names the offset and kind of
  // the fault; a text predicate that cannot be read (a bad regular
  // expression, a wrong argument) fails the compile too.
  static Result<SyntaxQuery> compile(Grammar grammar, std::string_view source);
  ~SyntaxQuery();
  SyntaxQuery(SyntaxQuery&&) noexcept;
  SyntaxQuery& operator=(SyntaxQuery&&) noexcept;

  std::uint32_t capture_count() const;
  std::string_view capture_name(std::uint32_t index) const;
  std::optional<std::uint32_t> capture_index(std::string_view name) const;
  std::uint32_t pattern_count() const;
  // The byte offset in the query's text where a pattern begins.
  std::uint32_t pattern_start_byte(std::uint32_t pattern) const;
  // The pattern's `#set!` directives, in the order written.
  std::vector<QueryProperty> pattern_properties(std::uint32_t pattern) const;
  // A disabled pattern matches nothing from then on.
  void disable_pattern(std::uint32_t pattern);

  // Calls `visit` with the pattern and the captures of every match over the
  // tree's root, in the order the library reports matches, skipping matches
  // whose text predicates fail against `source`. `visit` returns false to
  // stop early.
  void for_each_match(const SyntaxTree& tree, std::string_view source,
                      const std::function<bool(std::uint32_t pattern, const std::vector<MatchCapture>& captures)>&
                          visit) const;

  // Calls `visit` with the capture name and node of every capture, match by
  // match in the order the library reports matches; `visit` returns false to
  // stop early. Text predicates are not evaluated.
  void for_each_capture(const SyntaxTree& tree,
                        const std::function<bool(std::string_view name, const SyntaxNode& node)>& visit) const;

  // Calls `visit` with every capture of the nodes that meet the byte range
  // [from, to) in the capture cursor's order (by position in the text),
  // skipping the captures of matches whose text predicates fail against
  // `source` (the text the tree was parsed from). `visit` returns false to
  // stop early.
  void for_each_capture_in_order(const SyntaxTree& tree, std::string_view source, std::uint32_t from,
                                 std::uint32_t to, const std::function<bool(const QueryCapture&)>& visit) const;

 private:
  friend class CaptureStream;
  struct Impl;
  explicit SyntaxQuery(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::code
