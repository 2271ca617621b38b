/*
 * Binds the names of the search and symbol tools to their handlers, so a registry can run them
 * only after this function has been called on it.
 */
#include "agent/tools/search/search_tools.hpp"

namespace vessarin::search {

void register_search_tools(tools::ToolRegistry& registry) {
  registry.register_handler("Grep", grep_tool);
  registry.register_handler("Glob", glob_tool);
  registry.register_handler("CodeSearch", code_search_tool);
  registry.register_handler("Symbols", symbols_tool);
  registry.register_handler("ReadSymbol", read_symbol_tool);
  registry.register_handler("EditSymbol", edit_symbol_tool);
  registry.register_handler("RepoMap", repo_map_tool);
}

}  // namespace vessarin::search
