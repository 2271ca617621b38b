// Callers and Callees: call edges read from real Rust syntax trees instead of
// text matches. The `.rs` files of a folder are parsed with tree-sitter, one
// fixed query finds every call site (plain, method, path and macro calls),
// and each call site is attributed to its nearest enclosing function or
// closure. The answer is a bounded list of path:line:column rows, never a
// graph.
//
// The walk takes at most 80 files of at most 2,000,000 bytes of UTF-8 text,
// skips dot-entries and build-output folders, and never follows a link, so
// it cannot leave the folder it was given nor run around a link loop.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "code/syntax_tree.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::intel {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kCallGraphMaxFiles = 80;
inline constexpr std::size_t kCallGraphMaxFileBytes = 2'000'000;
inline constexpr std::size_t kCallGraphMaxRows = 80;

enum class CallDirection { Callers, Callees };

// Parsed files of one call: source text and syntax tree under a path key
// (`slash_path` of the key given). A known key with changed text is reparsed
// incrementally from the edited old tree. Texts over 2,000,000 bytes keep no tree.
class SyntaxTreeCache {
 public:
  struct Entry {
    std::string key;
    std::string text;
    std::optional<code::SyntaxTree> tree;
  };

  explicit SyntaxTreeCache(code::Parser parser);

  void update(std::string_view key, std::string text);
  // Stores many texts: the same result as `update` of each in order, but
  // new keys are parsed on up to `threads` helper threads (one parser each),
  // since parsing dominates a call over many files.
  void update_all(std::vector<std::pair<std::string, std::string>> texts, std::size_t threads);
  // Entries in the order their keys were first stored.
  const std::vector<Entry>& entries() const { return entries_; }
  const Entry* find(std::string_view key) const;

 private:
  code::Parser parser_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The replaced span between two texts: the longest common prefix and then the
// longest common suffix of what remains, both on character boundaries.
code::TextEdit text_edit_between(std::string_view old_text, std::string_view new_text);

// One file the walk took.
struct CallGraphSource {
  std::string key;  // relative to the walk's base, "/" separators
  std::string text;
};

// The `.rs` files under `base`, depth first, each folder's entries in byte
// order of their names, at most `cap` files.
std::vector<CallGraphSource> walk_call_graph_files(const stdfs::path& base, std::size_t cap = kCallGraphMaxFiles);

struct CallEdgeRow {
  std::string path;
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based byte column
  std::string name;          // enclosing function (Callers) or called name (Callees)
  std::string snippet;
  std::string symbol;
  bool operator==(const CallEdgeRow&) const = default;
};

// The call edges of `symbol` over the cache's trees, at most `limit` rows
// (distinct by path, line and name).
std::vector<CallEdgeRow> collect_call_edges(const SyntaxTreeCache& cache, std::string_view symbol,
                                            CallDirection direction, std::size_t limit);

// The tool body behind both names.
tools::ToolOutput call_graph_tool(const Json& args, const stdfs::path& root, CallDirection direction);

}  // namespace vessarin::intel
