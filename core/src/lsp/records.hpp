// The plain records the editor takes from a language server's answers:
// ranges, completion items, locations and symbols, folding ranges, hover and
// signature help, code actions, diagnostics and text edits. They hold what the
// server sent, as it sent it: line and character numbers count UTF-16 code
// units, and the parts that go back to the server (a completion item's data, a
// code action's edit and command) stay JSON values, untouched.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace vessarin::lsp {

// A JSON value kept verbatim and shared, never changed: null when absent.
// (A JSON null the server sent is a present value holding null.)
using JsonValue = std::shared_ptr<const Json>;

struct LspRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  bool operator==(const LspRange&) const = default;
};

// A TextEdit, or an InsertReplaceEdit: `range` is then its "replace" range and
// `insert` its "insert" range.
struct LspCompletionEdit {
  std::string new_text;
  std::optional<LspRange> insert;
  LspRange range;
  bool operator==(const LspCompletionEdit&) const = default;
};

// What kind of thing a completion offers. The order is the badges' order; the
// editor's own completion sources (words, keywords, syntax-tree symbols) use
// the same enum.
enum class CompletionCategory : std::uint8_t { Text, Keyword, Function, Type, Value, Field, Module, Snippet };

struct LspCompletionItem {
  std::string label;  // trimmed, never empty
  std::string insert_text;
  std::vector<LspCompletionEdit> additional_edits;
  std::vector<std::string> commit_characters;
  std::optional<std::string> sort_text;
  std::optional<std::string> filter_text;
  std::optional<std::string> detail;
  std::optional<std::string> documentation;
  std::optional<LspCompletionEdit> text_edit;
  JsonValue data;  // sent back as it came in "completionItem/resolve"
  bool is_snippet = false;
  CompletionCategory category = CompletionCategory::Text;
};

struct LspCompletionList {
  std::vector<LspCompletionItem> items;  // the server's order
  bool is_incomplete = false;
};

// Keyword and Snippet come only from syntax-tree symbols, never from a server.
enum class SymbolCategory : std::uint8_t { Function, Type, Module, Field, Variable, Constant, Keyword, Snippet, Other };

// A place to go: a definition, a reference, a document or workspace symbol.
struct LspLocation {
  std::string uri;
  std::string name;  // empty for plain locations
  std::optional<std::string> container;
  LspRange range;
  SymbolCategory category = SymbolCategory::Other;
  bool operator==(const LspLocation&) const = default;
};

struct LspFoldingRange {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  bool operator==(const LspFoldingRange&) const = default;
};

struct LspHover {
  std::string text;  // never blank; kept untrimmed
  std::optional<LspRange> range;
  bool operator==(const LspHover&) const = default;
};

struct LspSignatureHelp {
  std::string label;
  std::optional<std::string> documentation;
  std::vector<std::string> parameters;
  std::optional<std::uint32_t> active_parameter;
  // Where the active parameter lies in `label`: (start, end) offsets.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> active_span;
  bool operator==(const LspSignatureHelp&) const = default;
};

// A code action or a bare command. The command is never run by the client;
// the edit is checked before anything of it is applied.
struct LspCodeAction {
  std::string title;
  std::optional<std::string> kind;
  JsonValue edit;     // the WorkspaceEdit
  JsonValue command;  // a Command object, or a bare Command's identifier
  bool is_preferred = false;
};

enum class DiagnosticSeverity : std::uint8_t { Error, Warning, Information, Hint, Unspecified };

struct LspDiagnostic {
  std::string uri;
  std::string message;  // as sent
  std::optional<std::string> source;
  std::optional<std::string> code;
  LspRange range;
  DiagnosticSeverity severity = DiagnosticSeverity::Unspecified;
  bool operator==(const LspDiagnostic&) const = default;
};

struct LspTextEdit {
  std::string new_text;
  LspRange range;
  bool operator==(const LspTextEdit&) const = default;
};

// How many records one answer may give at most: locations, symbols (counted
// after flattening), folding ranges and the diagnostics of one notification.
inline constexpr std::size_t kMaxListedRecords = 200;

}  // namespace vessarin::lsp
