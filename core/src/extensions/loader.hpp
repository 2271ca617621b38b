// Finding and reading installed extensions: one extension per immediate
// sub-folder of a root holding "extension.json", under the project's
// .vessarin/extensions and the per-user extensions folder; the merged list
// a scan shows, the problems met on the way, and the agent tools the
// project's extensions give a turn.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions/manifest.hpp"

namespace vessarin::extensions {

struct InstalledExtension {
  Manifest manifest;
  std::filesystem::path dir;
  bool in_project = false;  // only these may run commands and MCP calls
};

struct ExtensionLoadError {
  std::string subject;  // the folder's name ("?" when not UTF-8), or a root's full path
  std::string message;
};

struct LoadedExtensions {
  std::vector<InstalledExtension> extensions;
  std::vector<ExtensionLoadError> problems;
};

// An extension tool an agent may call; its action is a "run-command" with a
// command or an "invoke-mcp" whose server and tool make an MCP tool name.
struct ExtensionAgentTool {
  std::string tool_name;  // "ext__{id segment}__{name segment}"
  std::string extension_id;
  std::string name;         // trimmed
  std::string description;  // trimmed, never blank
  ExtAction action;
};

// The workspace's ".vessarin/extensions"; touches nothing.
std::filesystem::path extensions_dir(const std::filesystem::path& workspace);

// The extensions of one root, sorted by lower-cased name (stable), and the
// problems in listing order. A missing root gives nothing.
LoadedExtensions load_extensions_in(const std::filesystem::path& root, bool in_project);

// Both roots merged by id (a project extension replaces a per-user one of
// the same id): ordered by lower-cased name, ties by id; per-user problems
// first. The per-user root is created when missing; the project root never.
LoadedExtensions scan_extension_roots(const std::optional<std::filesystem::path>& global_root,
                                      const std::optional<std::filesystem::path>& workspace);

// False exactly when `disabled` holds `id` (exact comparison).
bool extension_enabled(std::string_view id, const std::vector<std::string>& disabled);

// The agent tools of the workspace's project extensions, read afresh.
std::vector<ExtensionAgentTool> load_extension_agent_tools(const std::filesystem::path& workspace);

// ASCII letters and digits of the trimmed text, every gap between them one
// underscore; none when nothing is left.
std::optional<std::string> tool_name_segment(std::string_view text);

// "mcp__{server}__{tool}" of the trimmed parts; none when either is blank.
std::optional<std::string> mcp_tool_name(std::string_view server, std::string_view tool);

// The Panel views (`collect_extension_contributions`) or the Dock views
// (`collect_dockable_extension_views`) of enabled extensions whose id and
// title are not blank, in list order then view order.
struct ExtensionViewRef {
  const InstalledExtension* extension = nullptr;
  const ViewContribution* view = nullptr;
};
std::vector<ExtensionViewRef> collect_extension_contributions(const std::vector<InstalledExtension>& extensions,
                                                              const std::vector<std::string>& disabled);
std::vector<ExtensionViewRef> collect_dockable_extension_views(const std::vector<InstalledExtension>& extensions,
                                                               const std::vector<std::string>& disabled);

// A remembered view selection (extension id, view id).
struct ExtensionViewSelection {
  std::string extension_id;
  std::string view_id;
  bool operator==(const ExtensionViewSelection&) const = default;
};
// Clears `selection` when it no longer names a listed Panel view of an
// enabled extension.
void forget_missing_extension_view(std::optional<ExtensionViewSelection>& selection,
                                   const std::vector<InstalledExtension>& extensions,
                                   const std::vector<std::string>& disabled);

}  // namespace vessarin::extensions
