// What the extension tools use of the extension host: where a scope's
// extensions live, which source an install takes, and the two writers. One
// services record; each member is absent until the extension host provides
// it, and the tools then answer that extensions are not available.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "util/result.hpp"

namespace vessarin::tools {

struct ExtensionServices {
  // The extensions folder of the project ("project") or of the user
  // ("global"); otherwise the error "scope must be "project" or "global"
  // (got {})".
  std::function<Result<std::filesystem::path>(const std::filesystem::path& workspace, const std::string& scope)>
      extension_root_for_scope;
  // The folder holding extension.json, or the .zip share pack, to install;
  // otherwise "ExtInstall: {} has no extension.json (and is not a .zip
  // share-pack)".
  std::function<Result<std::filesystem::path>(const std::filesystem::path& workspace, const std::string& source)>
      resolve_extension_source;
  // Writes a new extension folder with its extension.json; returns the folder.
  std::function<Result<std::filesystem::path>(const std::filesystem::path& extensions_root, const std::string& slug,
                                              const std::string& name, const std::string& description)>
      create_extension;
  // Copies or unpacks the extension; returns the installed folder.
  std::function<Result<std::filesystem::path>(const std::filesystem::path& source,
                                              const std::filesystem::path& extensions_root)>
      install_extension_from_path;
};

}  // namespace vessarin::tools
