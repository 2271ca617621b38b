// What the engine uses of the extension host: where a scope's extensions
// live, which source an install takes, the two writers (the extension
// tools), and the agent tools the installed extensions give a turn with what
// each one does when called (the catalogue and the tool entry). The engine
// holds one host or none; without one it withholds the extension tools, a
// turn offers no extension's tools and a call of one is an unknown tool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/base/external_tool.hpp"
#include "util/result.hpp"

namespace vessarin::tools {

// What an extension's agent tool does when called: run a shell command
// (through Bash and its guards), call a tool of a configured MCP server with
// the extension's own arguments (a JSON object's text) or else the call's, or
// an action that is not an agent tool (open a URL or path, show a panel,
// focus a mission, refresh a view), which the entry refuses.
struct ExtensionRunCommand {
  std::string command;
};
struct ExtensionInvokeMcp {
  std::string server;
  std::string tool;
  std::optional<std::string> arguments;
};
struct ExtensionOtherAction {
  std::string kind;
};
struct ExtensionAgentTool {
  std::string full_name;  // "ext__{id}__{name}"
  std::variant<ExtensionRunCommand, ExtensionInvokeMcp, ExtensionOtherAction> action;
};

class ExtensionHost {
 public:
  virtual ~ExtensionHost() = default;
  // The extensions folder of the project ("project") or of the user
  // ("global"); otherwise the error "scope must be "project" or "global"
  // (got {})".
  virtual Result<std::filesystem::path> extension_root_for_scope(const std::filesystem::path& workspace,
                                                                 const std::string& scope) const = 0;
  // The folder holding extension.json, or the .zip share pack, to install;
  // otherwise "ExtInstall: {} has no extension.json (and is not a .zip
  // share-pack)".
  virtual Result<std::filesystem::path> resolve_extension_source(const std::filesystem::path& workspace,
                                                                 const std::string& source) const = 0;
  // Writes a new extension folder with its extension.json; returns the folder.
  virtual Result<std::filesystem::path> create_extension(const std::filesystem::path& extensions_root,
                                                         const std::string& slug, const std::string& name,
                                                         const std::string& description) const = 0;
  // Copies or unpacks the extension; returns the installed folder.
  virtual Result<std::filesystem::path> install_extension_from_path(
      const std::filesystem::path& source, const std::filesystem::path& extensions_root) const = 0;
  // The agent tools of the extensions installed for the workspace a turn
  // offers after the built-in catalogue, each named "ext__{id}__{name}".
  virtual std::vector<ExternalToolDefinition> offered_tools(const std::filesystem::path& workspace) const = 0;
  // The installed agent tool named exactly `full_name` for the workspace;
  // none when no installed extension offers it.
  virtual std::optional<ExtensionAgentTool> find_agent_tool(const std::filesystem::path& workspace,
                                                            std::string_view full_name) const = 0;
};

}  // namespace vessarin::tools
