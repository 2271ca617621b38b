// The text the built-in MCP server's git_status tool answers with, made from
// the same status snapshot the source-control panel draws.
#pragma once

#include <string>

#include "git/base/status.hpp"

namespace vessarin::mcp_server {

inline constexpr const char* kNotARepository = "Not a git repository.";

// git's failure text (its "not a git repository" message becomes "Not a git
// repository."); else "branch: {branch}\nupstream: {upstream}\nahead: {n}
// behind: {n}\n" ("(detached)" and "-" for the absent ones), then the
// non-empty sections "staged:", "unstaged:", "untracked:", "conflicted:",
// each entry as "  {path}\n", and "clean\n" when all four are empty.
std::string format_git_status(const git::GitStatusSnapshot& snapshot);

}  // namespace vessarin::mcp_server
