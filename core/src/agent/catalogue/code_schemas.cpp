#include "agent/catalogue/builtin_schemas.hpp"

namespace vessarin::catalogue::schemas {

std::string_view code_tool_schemas() { return "[]"; }



}  // namespace vessarin::catalogue::schemas
