// Syntax trees of Rust source text, from the tree-sitter library and its Rust
// grammar. This is the only place that sees the C interface: callers work
// with these small value types and never with tree-sitter's own.
//
// A `RustParser` turns text into a `SyntaxTree` (from scratch, or
// incrementally from an edited earlier tree); a `SyntaxQuery` is a compiled
// tree-sitter query that lists its captures over a tree. Nodes are light
// views that stay valid only while their tree lives. None of these objects is
// shared between threads; a compiled query may be run from several threads at
// once (each run has its own cursor).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::code {

// A position in the source: 0-based row and 0-based byte column.
struct TextPoint {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool operator==(const TextPoint&) const = default;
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
  std::string_view kind() const;  // the grammar's node type name ("" for the null node)
  SyntaxNode parent() const;
  SyntaxNode child_by_field(std::string_view field) const;
  std::uint32_t start_byte() const;
  std::uint32_t end_byte() const;
  TextPoint start_point() const;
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
  friend class RustParser;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class RustParser {
 public:
  // Fails when the grammar cannot be set (an ABI the library does not read).
  static Result<RustParser> create();
  ~RustParser();
  RustParser(RustParser&&) noexcept;
  RustParser& operator=(RustParser&&) noexcept;

  // Parses `text`; with `old` (already told about the edit) only the changed
  // parts are parsed again. Fails only when the library gives no tree.
  Result<SyntaxTree> parse(std::string_view text, const SyntaxTree* old = nullptr);

 private:
  struct Impl;
  explicit RustParser(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class SyntaxQuery {
 public:
  // Compiles a query for the Rust grammar. The error names the offset and
  // kind of the fault.
  static Result<SyntaxQuery> compile_rust(std::string_view source);
  ~SyntaxQuery();
  SyntaxQuery(SyntaxQuery&&) noexcept;
  SyntaxQuery& operator=(SyntaxQuery&&) noexcept;

  // Calls `visit` with the capture name and node of every capture, match by
  // match in the order the library reports matches; `visit` returns false to
  // stop early.
  void for_each_capture(const SyntaxTree& tree,
                        const std::function<bool(std::string_view name, const SyntaxNode& node)>& visit) const;

 private:
  struct Impl;
  explicit SyntaxQuery(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessarin::code
