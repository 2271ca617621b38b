#include "agent/catalogue/builtin_schemas.hpp"

namespace vessarin::catalogue::schemas {

std::string_view shell_tool_schemas() { return "[]"; }
std::string_view posix_sh_bash_description() { return ""; }


}  // namespace vessarin::catalogue::schemas
