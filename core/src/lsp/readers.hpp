// Readers of language server answers: each turns one parsed JSON value into
// the records of records.hpp. A server's JSON is outside input, so every
// reader is lenient and total: it takes every shape the protocol allows for
// its answer, leaves out an entry that lacks what its record needs, counts a
// wrong type in an optional field as absent, and never throws or reports.
//
// Two rules hold for every field. A number counts only when it is a JSON
// integer of 0 or more (a fraction, an exponent, a negative number, a text or
// a boolean is absent); it is kept as its low 32 bits. Keys match exactly.
// Texts that are not valid UTF-8 are kept with U+FFFD in place of the bad
// bytes.
//
// Every reader takes the value as a pointer: nullptr is a missing value (a
// reply without "result"), which reads like a JSON null.
//
// The readers whose records keep JSON verbatim (a completion item's data, a
// code action's edit and command) copy those parts, unless they are given the
// `owner` of the value: the shared reply it lives in, which the records then
// share instead (a completion list of thousands of items copies nothing).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/records.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {

// An object with "start" and "end", each an object with a number "line" and a
// number "character"; anything less gives nothing.
std::optional<LspRange> read_lsp_range(const Json* value);

// A TextEdit ("range") or an InsertReplaceEdit ("replace" and "insert"), with
// a text "newText".
std::optional<LspCompletionEdit> read_completion_edit(const Json* value);

// One CompletionItem; an item whose label is blank is dropped.
std::optional<LspCompletionItem> read_completion_item(const Json* value, const JsonValue& owner = nullptr);

// The result of "textDocument/completion": a CompletionList or a bare array.
// Not capped. A "completionItem/resolve" result is one read_completion_item.
LspCompletionList read_completion_response(const Json* result, const JsonValue& owner = nullptr);

// One Location, LocationLink or SymbolInformation.
std::optional<LspLocation> read_location_item(const Json* value);

// The result of definition, typeDefinition, implementation and references:
// null, one location or an array of them; at most kMaxListedRecords.
std::vector<LspLocation> read_location_list(const Json* result);

// The result of "textDocument/documentSymbol" or "workspace/symbol": a
// DocumentSymbol tree (flattened, each node before its children) or a
// SymbolInformation list; at most kMaxListedRecords. `document_uri` is the
// requested document's (empty when there is none).
std::vector<LspLocation> read_symbol_list(const Json* result, std::string_view document_uri);

// Appends one DocumentSymbol and its descendants, depth first, while `out`
// holds fewer than kMaxListedRecords. A node without a name or range is left
// out but its children are still read.
void flatten_document_symbol(const Json* value, std::string_view document_uri, std::vector<LspLocation>& out);

// The result of "textDocument/foldingRange"; at most kMaxListedRecords.
std::vector<LspFoldingRange> read_folding_ranges(const Json* result);

// The text of a MarkupContent, a MarkedString or a plain string.
std::optional<std::string> markup_to_text(const Json* value);

// The result of "textDocument/hover"; nothing when its text is blank.
std::optional<LspHover> read_hover(const Json* result);

// The result of "textDocument/signatureHelp".
std::optional<LspSignatureHelp> read_signature_help(const Json* result);

// One ParameterInformation's label: a text, or a (start, end) pair of byte
// offsets into `signature_label` that must fit it.
std::optional<std::string> read_parameter_label(const Json* value, std::string_view signature_label);

// The result of "textDocument/codeAction": code actions and bare commands.
// Not capped.
std::vector<LspCodeAction> read_code_actions(const Json* result, const JsonValue& owner = nullptr);
std::optional<LspCodeAction> read_code_action(const Json* value, const JsonValue& owner = nullptr);

// One element of a "textDocument/publishDiagnostics" notification's
// "diagnostics", with the notification's "uri"; a blank message drops it.
std::optional<LspDiagnostic> read_diagnostic(const Json* value, std::string_view uri);

// The whole "diagnostics" array of one notification, in order; at most
// kMaxListedRecords.
std::vector<LspDiagnostic> read_published_diagnostics(const Json* diagnostics, std::string_view uri);

// A TextEdit array: a formatting result or the "edits" of a workspace edit.
// Anything that is not an array is no edits. One element that is not an
// object with a "range" object holding "start" and "end" fails the whole read
// (nullopt); inside an accepted element, missing numbers count as 0 and a
// missing "newText" as empty.
std::optional<std::vector<LspTextEdit>> read_text_edits(const Json* value);

}  // namespace vessarin::lsp
