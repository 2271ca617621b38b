/*
 * Connects the file tools to the tool registry and supplies the path test that tells docs files
 * from others. Handlers and path test are both set in one registration call.
 */
#include "files/file_tools.hpp"

#include "tools/base/docs_path.hpp"
#include "util/fs.hpp"

namespace vessarin::files {

// The root is put in canonical form before the comparison with the resolved path. A path below it
// is judged by its relative part, any other by its full path; a refusal from the resolver is
// passed on as the error, not as false.
Result<bool> is_docs_path(const stdfs::path& workspace_root, std::string_view path_argument) {
  auto resolved = workspace::resolve_workspace_path(workspace_root, path_argument);
  if (!resolved) return resolved.error();
  const stdfs::path root = workspace::canonical_root_or_normal(workspace_root);
  const std::optional<stdfs::path> below = fs::path_below(root, *resolved);
  const std::string rel = below ? below->generic_string() : resolved->generic_string();
  return tools::is_docs_relative_path(rel);
}

void register_file_tools(tools::ToolRegistry& registry, ProjectMemoryLoader memories) {
  // Read gets its own lambda because it needs the whole call context and the memory loader, which
  // the handler owns from here on.
  registry.register_handler("Read", [memories = std::move(memories)](const Json& args,
                                                                      const tools::ToolCallContext& call) {
    return read_tool(args, call, memories);
  });
  registry.register_handler("ReadImage", tools::context_body(read_image_tool));
  registry.register_handler("ReadExternal", tools::context_body(read_external_tool));
  registry.register_handler("ExternalGlob", tools::context_body(external_glob_tool));
  registry.register_handler("Write", tools::context_body(write_tool));
  registry.register_handler("Edit", tools::context_body(edit_tool));
  registry.register_handler("MultiEdit", tools::context_body(multi_edit_tool));
  registry.register_handler("Restore", tools::context_body(restore_tool));
  registry.register_handler("ApplyPatch", tools::context_body(apply_patch_tool));
  registry.set_docs_path_check(
      [](const stdfs::path& root, std::string_view path) { return is_docs_path(root, path); });
}

}  // namespace vessarin::files
