// What the extension tools use of the extension host: where a scope's
// extensions live, which source an install takes, the two writers, and the
// agent tools the installed extensions give a turn. The engine holds one host
// or none; without one it withholds the extension tools and a turn offers no
// extension's tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/external_tool.hpp"
#include "util/result.hpp"

namespace vessarin::tools {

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
};

}  // namespace vessarin::tools
