#include "agent/tools/search/search_tools.hpp"

namespace vessarin::search {

void register_search_tools(tools::ToolRegistry& registry) {
  (void)registry;
}

}  // namespace vessarin::search
