// The search and structure tools: Grep and Glob over workspace files,
// CodeSearch (ranked line windows by a local text embedding), the Rust symbol
// tools Symbols, ReadSymbol and EditSymbol, and RepoMap (source files ranked
// by a definition-and-reference graph over the cached repo index).
//
// Every body takes the call's arguments and the run context and answers one
// ToolOutput; none throws. All of them are read-only except EditSymbol, which
// checkpoints the file before it writes.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Beside the tool bodies: the window's Search view's walk (`workspace_search.hpp`), the repo index and its ranking
// (`repo_index.hpp`, `repo_map_rank.hpp`), the grep engine and scans (`grep_engine.hpp`, `byte_scan.hpp`,
// `text_scan.hpp`), symbol extraction and code search (`symbol_extraction.hpp`, `code_search.hpp`). Every tree walk
// goes through platform/tree_walk.hpp, whose workers follow `usable_cores`.
#pragma once

#include <nlohmann/json.hpp>

#include "search/grep_engine.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::search {

using tools::ToolOutput;

ToolOutput grep_tool(const Json& args, const agent::RunContext& ctx);
// Grep with explicit worker settings (the tool uses the defaults); `threads`
// caps the folder walk's listers too.
ToolOutput run_grep(const Json& args, const agent::RunContext& ctx, GrepRunOptions options);
ToolOutput glob_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput code_search_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput symbols_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput read_symbol_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput edit_symbol_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput repo_map_tool(const Json& args, const agent::RunContext& ctx);

// Registers the bodies above as "Grep", "Glob", "CodeSearch", "Symbols",
// "ReadSymbol", "EditSymbol" and "RepoMap".
void register_search_tools(tools::ToolRegistry& registry);

}  // namespace vessarin::search
