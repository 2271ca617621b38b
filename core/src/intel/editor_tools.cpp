/*
 * Turns tool arguments into queries on the editor handle and the answers into JSON text. The list
 * tools share one shape: a clamped maximum, an optional filter, and a status, reason, list and
 * truncation flag in the result. For them an absent or failed editor is still a successful tool
 * result, with the status `unavailable` and an empty list. Definition and References share one
 * routine that asks the editor about a position first and, if that gives no answer, searches the
 * source text for a name, either passed in or read from the file at that position.
 */
#include "intel/editor_tools.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "intel/fallback_search.hpp"
#include "intel/positions.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::intel {

using editor_bridge::EditorDiagnostic;
using editor_bridge::EditorLocation;
using editor_bridge::NavigationEntry;
using tools::arg_i64;
using tools::arg_string;
using tools::ToolOutput;

namespace {

// Replacement of invalid UTF-8 keeps a stray byte in an editor path from
// turning a whole answer into an error.
std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }
// Single-line form, used where a list tool has no handle and the answer is only a reason and an
// empty list.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json position_json(std::uint32_t line, std::uint32_t column) {
  Json p = Json::object();
  p["line"] = line;
  p["column"] = column;
  return p;
}

Json range_json(std::uint32_t start_line, std::uint32_t start_column, std::uint32_t end_line,
                std::uint32_t end_column) {
  Json r = Json::object();
  r["start"] = position_json(start_line, start_column);
  r["end"] = position_json(end_line, end_column);
  return r;
}

// An absent value becomes JSON null, so the key is still present and differs from an empty string.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// An empty argument means no filter. The returned view points into `value`, so the caller's string
// has to outlive the query that uses it.
std::optional<std::string_view> optional_filter(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return std::string_view(value);
}

// The lower bound of 1 keeps zero and negative requests from reaching the size_t cast, where -1
// would become a huge limit. With a high of 200, a `max` of 0 gives 1 and 500 gives 200.
std::size_t clamp_max(const Json& args, std::int64_t fallback, std::int64_t high) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(arg_i64(args, "max", fallback), 1, high));
}

// Saturates instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704 and point at an unrelated line.
std::uint32_t clamp_u32(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, UINT32_MAX));
}

// Both outcomes carry the same four keys, so a reader can test `status` without checking which
// keys exist. On failure `items` and `truncated` are ignored, and an error that is missing or
// empty is replaced by `fallback_reason`, so the reason text comes from one of the two.
Json list_result(bool failed, const std::optional<std::string>& error, std::string_view fallback_reason,
                 std::string_view list_key, Json items, bool truncated) {
  Json out = Json::object();
  out["status"] = failed ? "unavailable" : "available";
  if (failed) {
    out["reason"] = error && !error->empty() ? *error : std::string(fallback_reason);
    out[std::string(list_key)] = Json::array();
    out["truncated"] = false;
  } else {
    out["reason"] = nullptr;
    out[std::string(list_key)] = std::move(items);
    out["truncated"] = truncated;
  }
  return out;
}

// Has the same keys as a failed list_result, so having no editor and having a failing one look
// alike except for the reason.
Json no_handle_result(std::string_view reason, std::string_view list_key) {
  Json out = Json::object();
  out["status"] = "unavailable";
  out["reason"] = reason;
  out[std::string(list_key)] = Json::array();
  out["truncated"] = false;
  return out;
}

Json symbols_json(const std::vector<EditorLocation>& items) {
  Json list = Json::array();
  for (const EditorLocation& item : items) list.push_back(editor_symbol_json(item, item.is_definition));
  return list;
}

// `by_path` selects both the argument that is read and the filter slot it fills: `path` goes first
// for document symbols, `query` second for workspace symbols. `filter` is a named local because
// the query receives a view into it.
ToolOutput symbols_common(const Json& args, const IntelligenceHandle& handle, std::string_view no_handle_reason,
                          bool by_path) {
  if (!handle) return ToolOutput::success(compact(no_handle_result(no_handle_reason, "symbols")));
  std::size_t max = clamp_max(args, 80, 200);
  std::string filter = tools::trimmed_arg(args, by_path ? "path" : "query");
  auto answer = by_path ? handle->symbols(optional_filter(filter), std::nullopt, max)
                        : handle->symbols(std::nullopt, optional_filter(filter), max);
  return ToolOutput::success(pretty(list_result(answer.failed, answer.error, editor_bridge::kSymbolsUnavailable,
                                                "symbols", symbols_json(answer.items), answer.truncated)));
}

// What differs between the two navigation tools. `default_max` applies to the editor query and to
// the text search alike, and `default_reason` is used when the editor fails without a message of
// its own.
struct NavigationKind {
  FallbackKind fallback;
  std::string_view tool;
  std::string_view list_key;
  std::string_view default_reason;
  std::int64_t default_max;
};

constexpr NavigationKind kDefinitionKind{FallbackKind::Definition, "Definition", "definitions",
                                         "LSP definition is not available for that position", 25};
constexpr NavigationKind kReferencesKind{FallbackKind::References, "References", "references",
                                         "LSP references are not available for that position", 80};

// Built when the editor gave no answer and no name is known to search for; the extra `fallback`
// key tells the caller which argument would make a retry work.
Json navigation_unavailable(const NavigationKind& kind, std::string_view reason) {
  Json out = Json::object();
  out["status"] = "unavailable";
  out["mode"] = "semantic_lsp";
  out["reason"] = reason;
  out[std::string(kind.list_key)] = Json::array();
  out["truncated"] = false;
  out["fallback"] = "Provide `symbol` to use the identifier-level fallback search.";
  return out;
}

// Decides in order: an editor answer for a complete position, then an `unavailable` result if that
// position yields no name, then the text search. A position counts only if `path` is non-blank and
// `line` and `column` are both at least 1; since a missing number reads as 0, a call with only
// `symbol` skips the editor.
ToolOutput navigation_tool(const NavigationKind& kind, const Json& args, const stdfs::path& workspace_root,
                           const IntelligenceHandle& handle) {
  const stdfs::path root = workspace::canonical_root_or_normal(workspace_root);
  const std::string raw_path = arg_string(args, "path");
  const std::string path(text::trim(raw_path));
  const std::int64_t line = arg_i64(args, "line", 0);
  const std::int64_t column = arg_i64(args, "column", 0);
  const std::string symbol = tools::trimmed_arg(args, "symbol");
  const bool eligible = line >= 1 && column >= 1 && !path.empty();

  std::optional<std::string> inferred;
  if (eligible) {
    auto found = identifier_at_position(root, path, line, column);
    // A failed lookup is dropped here rather than returned, because the editor may still answer
    // for this position and an explicit `symbol` may still serve the search.
    if (found) inferred = std::move(*found);
    const bool can_fall_back = !symbol.empty() || inferred.has_value();
    if (handle) {
      std::size_t max = clamp_max(args, kind.default_max, 200);
      auto answer = kind.fallback == FallbackKind::Definition
                        ? handle->definition(path, clamp_u32(line), clamp_u32(column), max)
                        : handle->references(path, clamp_u32(line), clamp_u32(column), max);
      // Success ends the call even when the result list is empty: an editor that answers with
      // nothing found is believed, and no text search is added to it.
      if (!answer.failed) {
        Json out = Json::object();
        out["status"] = "available";
        out["mode"] = "semantic_lsp";
        out["reason"] = nullptr;
        out["query"] = answer.entry ? navigation_entry_json(*answer.entry) : Json(nullptr);
        Json items = Json::array();
        for (const EditorLocation& item : answer.results) {
          items.push_back(editor_symbol_json(item, kind.fallback == FallbackKind::Definition));
        }
        out[std::string(kind.list_key)] = std::move(items);
        out["truncated"] = answer.truncated;
        return ToolOutput::success(pretty(out));
      }
      // With a name at hand a failed answer falls through to the search below, and the editor's
      // error text is not reported.
      if (!can_fall_back) {
        std::string reason = answer.error && !answer.error->empty() ? *answer.error : std::string(kind.default_reason);
        return ToolOutput::success(pretty(navigation_unavailable(kind, reason)));
      }
    } else if (!can_fall_back) {
      return ToolOutput::success(pretty(navigation_unavailable(kind, kNoNavigationHandleReason)));
    }
  }

  // An explicit `symbol` wins over the name read from the file, even when the two differ.
  const std::string identifier = !symbol.empty() ? symbol : inferred.value_or(std::string());
  // Reached only without a complete position, since a complete one that yields no name has already
  // returned above.
  if (identifier.empty()) {
    return ToolOutput::error(std::string(kind.tool) +
                             " needs either `path`, `line`, and `column` for LSP navigation, or `symbol` for the "
                             "identifier-level fallback.");
  }
  stdfs::path scope = root;
  // `path` narrows the search only when it is not part of a complete position. With a position it
  // merely says where the name was read, and the whole root is searched because the declaration or
  // uses may be in other files.
  if (!eligible && !raw_path.empty()) {
    auto resolved = workspace::resolve_workspace_path(root, path);
    if (!resolved) return ToolOutput::error(resolved.error().message);
    scope = *resolved;
  }
  // Clamped again with a higher ceiling than the editor query: a `max` of 300 asks the editor for
  // 200 results but lets the search list 300.
  std::size_t listing_limit = clamp_max(args, kind.default_max, 400);
  return run_fallback_search(kind.fallback, root, scope, identifier, listing_limit);
}

}  // namespace

// Folds the LSP kinds into a few coarse words, so a method (6) and a constructor (9) both read
// `function`. Numbers without a case, such as 0 or 24, give `unknown` rather than an error.
std::string_view symbol_kind_word(std::uint16_t lsp_kind) {
  switch (lsp_kind) {
    case 6:   // method
    case 9:   // constructor
    case 12:  // function
    case 25:  // operator
      return "function";
    case 5:   // class
    case 10:  // enum
    case 11:  // interface
    case 23:  // struct
    case 26:  // type parameter
      return "type";
    case 1:  // file
    case 2:  // module
    case 3:  // namespace
    case 4:  // package
      return "module";
    case 7:   // property
    case 8:   // field
    case 20:  // key
      return "field";
    case 13:  // variable
    case 18:  // array
    case 19:  // object
      return "variable";
    case 14:  // constant
    case 15:  // string
    case 16:  // number
    case 17:  // boolean
    case 21:  // null
    case 22:  // enum member
      return "constant";
    default:
      return "unknown";
  }
}

// Values outside 1 to 4, including 0, become `unknown`, so a diagnostic is still listed when its
// severity is not recognised.
std::string_view severity_word(std::uint8_t lsp_severity) {
  switch (lsp_severity) {
    case 1: return "error";
    case 2: return "warning";
    case 3: return "information";
    case 4: return "hint";
    default: return "unknown";
  }
}

// `is_definition` comes from the caller and not from the record, because navigation knows it from
// the list a location belongs to, while symbol lists pass the record's own flag.
Json editor_symbol_json(const EditorLocation& location, bool is_definition) {
  Json out = Json::object();
  out["file_path"] = location.path;
  out["name"] = location.name;
  out["kind"] = symbol_kind_word(location.kind);
  out["range"] = range_json(location.start.line, location.start.column, location.end.line, location.end.column);
  out["is_definition"] = is_definition;
  // A record that names where it came from ("tree-sitter" for the tags
  // query's symbols) says so; the rest come from language servers.
  out["source"] = location.detail.empty() ? std::string("lsp") : location.detail;
  return out;
}

// `source` and `code` are written as null when the editor has none.
Json editor_diagnostic_json(const EditorDiagnostic& diagnostic) {
  Json out = Json::object();
  out["file_path"] = diagnostic.path;
  out["range"] = range_json(diagnostic.start_line, diagnostic.start_column, diagnostic.end_line, diagnostic.end_column);
  out["severity"] = severity_word(diagnostic.severity);
  out["message"] = diagnostic.message;
  out["source"] = optional_text(diagnostic.source);
  out["code"] = optional_text(diagnostic.code);
  return out;
}

// The `query` part of a navigation answer. Its two nested lists set the definition flag by list,
// whatever the records themselves say, and `source` takes the entry's `note` unchanged.
Json navigation_entry_json(const NavigationEntry& entry) {
  Json out = Json::object();
  out["file_path"] = entry.path;
  out["range"] = range_json(entry.start_line, entry.start_column, entry.end_line, entry.end_column);
  out["name"] = entry.label;
  out["source"] = entry.note;
  Json definitions = Json::array();
  for (const EditorLocation& item : entry.definitions) definitions.push_back(editor_symbol_json(item, true));
  Json references = Json::array();
  for (const EditorLocation& item : entry.references) references.push_back(editor_symbol_json(item, false));
  out["definitions"] = std::move(definitions);
  out["references"] = std::move(references);
  return out;
}

// The workspace root is unused, as the editor's answer is passed on without reading files. A blank
// `path` asks for diagnostics without a path filter.
ToolOutput diagnostics_tool(const Json& args, const stdfs::path&, const IntelligenceHandle& handle) {
  if (!handle) return ToolOutput::success(compact(no_handle_result(kNoDiagnosticsHandleReason, "diagnostics")));
  std::size_t max = clamp_max(args, 80, 200);
  std::string filter = tools::trimmed_arg(args, "path");
  auto answer = handle->diagnostics(optional_filter(filter), max);
  Json items = Json::array();
  for (const EditorDiagnostic& d : answer.items) items.push_back(editor_diagnostic_json(d));
  return ToolOutput::success(pretty(list_result(answer.failed, answer.error, editor_bridge::kDiagnosticsUnavailable,
                                                "diagnostics", std::move(items), answer.truncated)));
}

ToolOutput document_symbols_tool(const Json& args, const stdfs::path&, const IntelligenceHandle& handle) {
  return symbols_common(args, handle, kNoDocumentSymbolsHandleReason, true);
}

ToolOutput workspace_symbols_tool(const Json& args, const stdfs::path&, const IntelligenceHandle& handle) {
  return symbols_common(args, handle, kNoWorkspaceSymbolsHandleReason, false);
}

ToolOutput definition_tool(const Json& args, const stdfs::path& root, const IntelligenceHandle& handle) {
  return navigation_tool(kDefinitionKind, args, root, handle);
}

ToolOutput references_tool(const Json& args, const stdfs::path& root, const IntelligenceHandle& handle) {
  return navigation_tool(kReferencesKind, args, root, handle);
}

}  // namespace vessarin::intel
