// The model-facing texts of the built-in tools, kept as JSON documents in the
// four schema files beside this header (one per tool group). Each document is
// an array of complete definitions in the shape the model receives; the
// catalogue parses them once per process and copies them into every build.
// Internal to the catalogue; other areas use catalogue.hpp.
#pragma once

#include <string_view>

namespace vessarin::catalogue::schemas {

// Read, ReadExternal, ExternalGlob, ReadImage, Write, Edit, MultiEdit,
// Restore, Glob, Grep.
std::string_view file_tool_schemas();
// RepoMap, Definition, References, Diagnostics, DocumentSymbols,
// WorkspaceSymbols, Callers, Callees, ChangeImpact, CodeSearch, Symbols,
// ReadSymbol, EditSymbol.
std::string_view code_tool_schemas();
// Bash (with its /bin/bash description), ApplyPatch, BashOutput, BashKill,
// CiWatch, GitHubPrCreate, GitHubPrView, GitHubPrList, WebFetch, WebSearch,
// Verify.
std::string_view shell_tool_schemas();
// The `Bash` description on a machine without /bin/bash.
std::string_view posix_sh_bash_description();
// Delegate, Handoff, AskUser, ComputerControl, Screenshot, DescribeApp,
// RestartVessarin, OpenPanel, OpenProject, SetSetting, ShowCoachMark,
// StartGuide, StartTour, DismissGuide.
std::string_view app_tool_schemas();
// The `LoadTools` definition.
std::string_view load_tools_schema();

}  // namespace vessarin::catalogue::schemas
