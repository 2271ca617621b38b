// The code-intelligence tools as the model sees them. Every text here is sent
// word for word; each number, default, range and rule must match the tool
// bodies.
#include "catalogue/builtin_schemas.hpp"

namespace vessarin::catalogue::schemas {

// Returns a view over a string literal, which has static storage, so the view stays valid for the
// life of the program and a call neither allocates nor parses. The text is one JSON array with an
// object per tool, so it stands or falls as a whole: a trailing comma or an unescaped quote in one
// entry makes the entire array unparsable, not just that tool. The compiler can't see such a slip,
// since to it this is plain text. Descriptions refer to other tools by name (RepoMap, References,
// Callers, Grep, Read), so renaming a tool means changing those sentences as well as its own
// `name`.
std::string_view code_tool_schemas() {
  // In a raw literal C++ handles no escapes, so the `\"` in CodeSearch's text reaches the JSON
  // parser as an escaped quote; only `)json"` ends the literal. Line breaks between members are
  // JSON whitespace, but one inside a quoted description would be invalid. Ranges stand in prose
  // only: with no `maximum` keyword, a `max` of 500 for Callers satisfies the schema although its
  // text says 1-80. Definition, References, Callers and Callees list no `required`, because a call
  // may give either `symbol` or a position; EditSymbol requires both `name` and `replacement`,
  // while its `path` stays optional.
  return R"json([
{"type": "function", "function": {"name": "RepoMap",
 "description": "Get a ranked, whole-repo outline: for each source file, its top-level declarations (functions/structs/classes/types/etc.), ranked by a cheap definition+reference graph (incoming refs / PageRank-lite), then symbol count. Use this FIRST to orient in an unfamiliar codebase before reading individual files. Budgeted; narrow with `path` for a subtree.",
 "parameters": {"type": "object", "properties": {
  "path": {"type": "string", "description": "Optional. Subdirectory (relative to root) to map. Default: whole workspace."},
  "max_files": {"type": "number", "description": "Optional. Max files to list (1-400). Default 60."},
  "max_chars": {"type": "number", "description": "Optional. Output budget in characters. Default 12000."}}}}},

{"type": "function", "function": {"name": "Definition",
 "description": "Go to definition from a source position: pass `path`, `line`, and `column` to use semantic editor/LSP navigation when available. Returns structured JSON with mode=semantic_lsp. If LSP navigation is unavailable, it says so; provide `symbol` to use the clearly labeled identifier-level fallback declaration search.",
 "parameters": {"type": "object", "properties": {
  "path": {"type": "string", "description": "Workspace-relative file path for semantic navigation, or optional subdirectory for fallback symbol search."},
  "line": {"type": "number", "description": "1-based line number for semantic navigation."},
  "column": {"type": "number", "description": "1-based column number for semantic navigation."},
  "symbol": {"type": "string", "description": "Optional fallback identifier to locate when semantic LSP navigation is unavailable; if omitted with path/line/column, the tool tries to infer the identifier at that position."},
  "max": {"type": "number", "description": "Optional. Max semantic definitions to return (1-200). Default 25."}}}}},

{"type": "function", "function": {"name": "References",
 "description": "Find references from a source position: pass `path`, `line`, and `column` to use semantic editor/LSP navigation when available. Returns structured JSON with mode=semantic_lsp. ALWAYS use this before renaming or changing a function/type's signature. If LSP navigation is unavailable, it says so; provide `symbol` to use the clearly labeled identifier-level fallback usage search.",
 "parameters": {"type": "object", "properties": {
  "path": {"type": "string", "description": "Workspace-relative file path for semantic navigation, or optional subdirectory for fallback symbol search."},
  "line": {"type": "number", "description": "1-based line number for semantic navigation."},
  "column": {"type": "number", "description": "1-based column number for semantic navigation."},
  "symbol": {"type": "string", "description": "Optional fallback identifier to find when semantic LSP navigation is unavailable; if omitted with path/line/column, the tool tries to infer the identifier at that position."},
  "max": {"type": "number", "description": "Optional. Max occurrences to return/list. Default 80."}}}}},

{"type": "function", "function": {"name": "Diagnostics",
 "description": "Query the desktop editor/LSP diagnostics snapshot for a file or the workspace. Returns structured bounded JSON with status, reason, diagnostics, and truncated. If the editor/LSP seam is unavailable (headless context, no open workspace, or no provider), it honestly returns status=unavailable instead of pretending there are no errors.",
 "parameters": {"type": "object", "properties": {
  "path": {"type": "string", "description": "Optional. Workspace-relative file path to filter diagnostics; omit for all known workspace diagnostics."},
  "max": {"type": "number", "description": "Optional. Max diagnostics to return (1-200). Default 80."}}}}},

{"type": "function", "function": {"name": "DocumentSymbols",
 "description": "Query the desktop editor/tree-sitter/LSP symbol snapshot for one document outline. Returns structured bounded JSON with status, reason, symbols (name, kind, file_path, range, is_definition, source), and truncated. If `path` is omitted, returns symbols for all currently indexed/open documents; if editor intelligence is unavailable, returns status=unavailable with a reason.",
 "parameters": {"type": "object", "properties": {
  "path": {"type": "string", "description": "Optional. Workspace-relative file path to filter symbols for one document."},
  "max": {"type": "number", "description": "Optional. Max symbols to return (1-200). Default 80."}}}}},

{"type": "function", "function": {"name": "WorkspaceSymbols",
 "description": "Query the desktop editor/tree-sitter/LSP workspace symbol snapshot. Use `query` to search symbol names across indexed/open files. Returns structured bounded JSON with status, reason, symbols (name, kind, file_path, range, is_definition, source), and truncated. If editor intelligence is unavailable, returns status=unavailable with a reason.",
 "parameters": {"type": "object", "properties": {
  "query": {"type": "string", "description": "Optional substring filter for symbol names."},
  "max": {"type": "number", "description": "Optional. Max symbols to return (1-200). Default 80."}}}}},

{"type": "function", "function": {"name": "Callers",
 "description": "Tree-sitter call edges: functions that CALL this symbol. Returns a bounded path:line list — never dumps a graph into the prompt. Not identifier-level References/ChangeImpact and not RepoMap (RepoMap stays the cheap file-outline orient step). Pass `symbol`, or `path`+`line`+`column` to infer it. Optional `path` narrows the walk.",
 "parameters": {"type": "object", "properties": {
  "symbol": {"type": "string", "description": "Function/method/macro name to find callers of."},
  "path": {"type": "string", "description": "Optional. File or subdirectory to search. Default: workspace."},
  "line": {"type": "number", "description": "Optional 1-based line to infer `symbol` from."},
  "column": {"type": "number", "description": "Optional 1-based column to infer `symbol` from."},
  "max": {"type": "number", "description": "Optional. Max path:line rows (1-80). Default 40."}}}}},

{"type": "function", "function": {"name": "Callees",
 "description": "Tree-sitter call edges: functions THIS symbol calls. Returns a bounded path:line list — never dumps a graph into the prompt. Not identifier-level References/ChangeImpact and not RepoMap. Pass `symbol`, or `path`+`line`+`column` to infer it. Optional `path` narrows the walk.",
 "parameters": {"type": "object", "properties": {
  "symbol": {"type": "string", "description": "Function whose body to walk for outgoing calls."},
  "path": {"type": "string", "description": "Optional. File or subdirectory to search. Default: workspace."},
  "line": {"type": "number", "description": "Optional 1-based line to infer `symbol` from."},
  "column": {"type": "number", "description": "Optional 1-based column to infer `symbol` from."},
  "max": {"type": "number", "description": "Optional. Max path:line rows (1-80). Default 40."}}}}},

{"type": "function", "function": {"name": "ChangeImpact",
 "description": "Blast-radius of the current change: reports which source symbols the diff TOUCHED and how many other sites reference each. Use it AFTER editing (before you finish) to catch callers you may have broken, or BEFORE a risky edit to gauge fan-out. Diffs the working tree vs HEAD by default; pass `base` for a ref or range (e.g. `origin/main`, `HEAD~3`). Identifier-level + whole-word (like the References fallback): counts include the definition and can include unrelated same-named symbols, so treat high counts as 'go verify these', not exact call edges. Use Callers/Callees for tree-sitter call edges. Read-only.",
 "parameters": {"type": "object", "properties": {
  "base": {"type": "string", "description": "Optional git ref or range to diff against (e.g. `origin/main`, `HEAD~3`). Default: the uncommitted working tree vs HEAD."}}}}},

{"type": "function", "function": {"name": "CodeSearch",
 "description": "Semantic search over workspace source (conceptual questions like \"where is auth middleware?\"). Everyday search — always advertised, not behind LoadTools. Chunks files, ranks by embedding similarity, and returns path:line citations plus a short snippet. NEVER dumps an index into the prompt — call this tool. Use Grep/Symbols for exact identifiers; RepoMap first to orient. Not a substitute for reading the span.",
 "parameters": {"type": "object", "properties": {
  "query": {"type": "string", "description": "Natural-language or topical query, e.g. \"session login middleware\"."},
  "path": {"type": "string", "description": "Optional subdirectory (relative to root) to search. Default: whole workspace."},
  "max_results": {"type": "number", "description": "Optional. Max hits to return (1-25). Default 8."}},
  "required": ["query"]}}},

{"type": "function", "function": {"name": "Symbols",
 "description": "FIRST CHOICE for locating code: find where a Rust item is defined by name WITHOUT reading whole files or shelling out to grep/python. Scans .rs files once (skipping target/ and .git) for fn, struct, enum, trait, impl, type, const, static, and macro_rules! definitions. Returns up to `limit` ranked `relative/path.rs:LINE: <signature>` matches (default 40, clamped to 1..=200); optional `path` is a workspace-relative glob filter. Jump to a symbol with this, then Read just that section with offset= — far cheaper than reading the whole file (tool output dominates the context budget).",
 "parameters": {"type": "object", "properties": {
  "name": {"type": "string", "description": "Required substring query for the definition name, e.g. `ToolContext` or `execute_tool`."},
  "path": {"type": "string", "description": "Optional workspace-relative glob for Rust files, e.g. `core/src/agent/**/*.rs` or `*.rs`."},
  "limit": {"type": "number", "description": "Optional max results to return. Default 40; clamped to 1..=200."}},
  "required": ["name"]}}},

{"type": "function", "function": {"name": "ReadSymbol",
 "description": "Read ONE Rust item's source by name — the function/struct/impl/etc. body only, NOT the whole file. Far cheaper than Read for editing a specific item: it brace-matches the definition (skipping comments/strings) and returns just that span (with its doc comments + attributes), line-numbered. Use after Symbols (or instead of a full Read) when you know the symbol you need to see or edit. `name` is the item name; optional `path` is a workspace-relative glob to disambiguate duplicates.",
 "parameters": {"type": "object", "properties": {
  "name": {"type": "string", "description": "The item name to read, e.g. `execute_tool` or `ToolContext`."},
  "path": {"type": "string", "description": "Optional workspace-relative glob (e.g. `**/tools.rs`) to disambiguate when several files define the name."}},
  "required": ["name"]}}},

{"type": "function", "function": {"name": "EditSymbol",
 "description": "Replace a whole Rust item by name — drift-proof structural edit. Unlike Edit/ApplyPatch it does NOT match on surrounding context lines (so it can't fail when the file shifted) and never edits inside comments/strings: it brace-matches the named item and swaps its span. `replacement` is the FULL new source of the item and must itself define `name`. Refuses if the name is ambiguous (pass `path`). Ideal for rewriting a function/impl body.",
 "parameters": {"type": "object", "properties": {
  "name": {"type": "string", "description": "The item to replace, e.g. `execute_tool`."},
  "replacement": {"type": "string", "description": "The complete new source of the item (must define `name`), e.g. `fn execute_tool(…) -> … { … }` including any doc comments/attributes you want."},
  "path": {"type": "string", "description": "Optional workspace-relative glob to disambiguate when several files define the name."}},
  "required": ["name", "replacement"]}}}
])json";
}

}  // namespace vessarin::catalogue::schemas
