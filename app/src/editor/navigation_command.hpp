// Going to a symbol's definition, type definition, implementations or
// references through the file's language server (F12, Shift+F12 and the
// Code Navigation panel), and what the editor keeps of the answer: the peek
// list to choose from and the navigation entry the agents read. The
// Editor's part is in navigation_command.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/base/rope.hpp"
#include "editor/lsp/lsp_client.hpp"
#include "editor/navigation.hpp"
#include "lsp/messages.hpp"
#include "lsp/records.hpp"

namespace vessarin::editor {

// "Definition", "Type definition", "Implementations", "References",
// "Outline", "Workspace symbols", "Folding".
std::string_view navigation_kind_label(lsp::NavigationKind kind);
// Definition, TypeDefinition and Implementation lead to where a symbol is
// defined.
bool navigation_kind_defines(lsp::NavigationKind kind);

// The character range [first, second) of the identifier `identifier_at`
// finds; equal ends when there is none.
std::pair<std::size_t, std::size_t> identifier_span_at(const Rope& text, std::size_t offset);

// A navigation request the editor waits on, with where it was made from.
struct PendingNavigation : LspPendingRequest {
  lsp::NavigationKind kind = lsp::NavigationKind::Definition;
  EditorLocation origin;
  std::string identifier;
  // The identifier at the origin's caret, one-based lines and columns.
  std::uint32_t start_line = 1, start_column = 1, end_line = 1, end_column = 1;
};

// A found location as the agents' entry lists it: the path relative to the
// workspace with forward slashes (a URI that is not a file URI as itself),
// the symbol's name or the URI, one-based positions.
struct NavigationRecord {
  std::string path;
  std::string name;
  std::string source = "lsp";
  std::uint32_t start_line = 1, start_character = 1, end_line = 1, end_character = 1;
  bool definition = false;
  lsp::SymbolCategory category = lsp::SymbolCategory::Other;
  bool operator==(const NavigationRecord&) const = default;
};
NavigationRecord navigation_record(const lsp::LspLocation& location, lsp::NavigationKind kind,
                                   const std::optional<std::filesystem::path>& workspace_root);
// A path as the records write it: relative to the workspace when under it,
// forward slashes.
std::string navigation_path_text(const std::filesystem::path& path,
                                 const std::optional<std::filesystem::path>& workspace_root);

// The last navigation answer with its origin, for the agents' editor
// intelligence: its lists answer a question about the origin's file at a
// position inside the origin's range.
struct NavigationEntry {
  std::string origin_path;
  std::string identifier;
  std::string source = "lsp";
  std::uint32_t start_line = 1, start_column = 1, end_line = 1, end_column = 1;
  std::vector<NavigationRecord> definitions;
  std::vector<NavigationRecord> references;
  // Whether (line, column), one-based (a column of 0 counts as 1), lies in
  // the origin's range of `path`.
  bool answers(std::string_view path, std::uint32_t line, std::uint32_t column) const;
};

// The results of a navigation request with several answers, shown in the
// Code Navigation panel; none when the request found nothing.
struct PeekList {
  lsp::NavigationKind kind = lsp::NavigationKind::Definition;
  std::vector<lsp::LspLocation> results;
  std::size_t selected = 0;
  std::optional<EditorLocation> origin;
};

// A result line: "{}  {}:{}" with the name (or the path) and the one-based
// line and column.
std::string location_line(const lsp::LspLocation& location, const std::optional<std::filesystem::path>& workspace_root);

}  // namespace vessarin::editor
