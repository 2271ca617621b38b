// The file tools: the agent's way to read, write, edit, patch and restore
// workspace files, and to read related projects outside the workspace.
//
// Every body takes the call's arguments (any JSON value) and the run context,
// and answers one ToolOutput; none throws. Workspace paths are resolved and
// confined by `resolve_workspace_path`; the writing tools refuse the
// configuration files that grant power and checkpoint every file before they
// overwrite or delete it.
//
// Also in the area: the prompt drafts file and the staging of outside documents (`prompt_drafts.hpp`).
#pragma once

#include <nlohmann/json.hpp>

#include "files/checkpoints.hpp"
#include "files/edit_engine.hpp"
#include "files/file_walk.hpp"
#include "files/read_support.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/time.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::files {

using tools::ToolOutput;

// Read keeps what it showed in the run's read cache (none for a call outside
// any run) and notes the project memories `memories` gives (empty: the
// built-in reader of the memory store file).
ToolOutput read_tool(const Json& args, const tools::ToolCallContext& call, const ProjectMemoryLoader& memories = {});
ToolOutput read_image_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput read_external_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput external_glob_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput write_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput edit_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput multi_edit_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput restore_tool(const Json& args, const agent::RunContext& ctx);
ToolOutput apply_patch_tool(const Json& args, const agent::RunContext& ctx);
// ApplyPatch with the clock its matching budget reads.
ToolOutput apply_patch(const Json& args, const agent::RunContext& ctx, const Clock& clock);

// Registers every body above under its canonical name ("Read", "ReadImage",
// "ReadExternal", "ExternalGlob", "Write", "Edit", "MultiEdit", "Restore",
// "ApplyPatch"), and the docs-only posture's path test, which decides on
// the path as resolved here. Read's memory note asks `memories` (empty: the
// built-in reader of the store file).
void register_file_tools(tools::ToolRegistry& registry, ProjectMemoryLoader memories = {});

// The docs-only posture's test on a path argument: true for docs and
// artifact files, false otherwise, or the refusal text of the path check.
Result<bool> is_docs_path(const stdfs::path& workspace_root, std::string_view path_argument);

}  // namespace vessarin::files
