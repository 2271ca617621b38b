// A tool's answer shown as its text when an expectation fails.
#pragma once

#include <ostream>

#include "tools/base/execute_tool.hpp"

namespace vessarin::tools {
inline void PrintTo(const ToolOutput& out, std::ostream* os) { *os << (out.ok ? "ok: " : "error: ") << out.text; }
}  // namespace vessarin::tools
