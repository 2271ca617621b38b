// The program's version: what the what's-new and update checks compare, and
// what the built-in MCP server tells its clients it is.
#pragma once

#include <string_view>

namespace vessarin::app_start {

inline constexpr std::string_view kProgramVersion = "0.2.10";

}  // namespace vessarin::app_start
