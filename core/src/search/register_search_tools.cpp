/*
 * Puts the search tool bodies into the caller's registry under the names they are called by; each
 * body takes arguments and a run context and passes through tools::context_body on its way in.
 */
#include "search/search_tools.hpp"

namespace vessarin::search {

void register_search_tools(tools::ToolRegistry& registry) {
  registry.register_handler("Grep", tools::context_body(grep_tool));
  registry.register_handler("Glob", tools::context_body(glob_tool));
  registry.register_handler("CodeSearch", tools::context_body(code_search_tool));
  registry.register_handler("Symbols", tools::context_body(symbols_tool));
  registry.register_handler("ReadSymbol", tools::context_body(read_symbol_tool));
  registry.register_handler("EditSymbol", tools::context_body(edit_symbol_tool));
  registry.register_handler("RepoMap", tools::context_body(repo_map_tool));
}

}  // namespace vessarin::search
