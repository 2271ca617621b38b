#include "agent/catalogue/builtin_schemas.hpp"

namespace vessarin::catalogue::schemas {

std::string_view app_tool_schemas() { return "[]"; }

std::string_view load_tools_schema() { return "{}"; }

}  // namespace vessarin::catalogue::schemas
