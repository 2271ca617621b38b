#include "agent/catalogue/builtin_schemas.hpp"

namespace vessarin::catalogue::schemas {

std::string_view file_tool_schemas() { return "[]"; }



}  // namespace vessarin::catalogue::schemas
