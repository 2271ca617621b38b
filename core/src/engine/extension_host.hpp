// The engine's extension host over the extension folders on disk: the scope
// folders, install sources, the starter and installs (ExtCreate,
// ExtInstall), and the project extensions' agent tools, reread at each ask.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "tools/base/extension_services.hpp"

namespace vessarin::engine {

class FolderExtensionHost final : public tools::ExtensionHost {
 public:
  // `global_root`: the per-user extensions folder; none when the per-user
  // data folder is unknown (the "global" scope then fails).
  explicit FolderExtensionHost(std::optional<std::filesystem::path> global_root);

  Result<std::filesystem::path> extension_root_for_scope(const std::filesystem::path& workspace,
                                                         const std::string& scope) const override;
  Result<std::filesystem::path> resolve_extension_source(const std::filesystem::path& workspace,
                                                         const std::string& source) const override;
  Result<std::filesystem::path> create_extension(const std::filesystem::path& extensions_root, const std::string& slug,
                                                 const std::string& name,
                                                 const std::string& description) const override;
  Result<std::filesystem::path> install_extension_from_path(const std::filesystem::path& source,
                                                            const std::filesystem::path& extensions_root) const override;
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path& workspace) const override;
  std::optional<tools::ExtensionAgentTool> find_agent_tool(const std::filesystem::path& workspace,
                                                           std::string_view full_name) const override;

 private:
  std::optional<std::filesystem::path> global_root_;
};

// The host over the operator's per-user extensions folder.
std::shared_ptr<const tools::ExtensionHost> operator_extension_host();

}  // namespace vessarin::engine
