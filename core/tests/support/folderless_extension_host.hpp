// An extension host with no extension folders: every folder lookup and
// writer fails, and no extension offers a tool. Tests derive from it to offer
// a few agent tools of their own (`offered_tools`, `find_agent_tool`)
// without writing out the rest of the interface.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base/extension_services.hpp"

namespace vessarin::testing {

class FolderlessExtensionHost : public tools::ExtensionHost {
 public:
  Result<std::filesystem::path> extension_root_for_scope(const std::filesystem::path&,
                                                         const std::string&) const override {
    return Error("no folder");
  }
  Result<std::filesystem::path> resolve_extension_source(const std::filesystem::path&,
                                                         const std::string&) const override {
    return Error("no source");
  }
  Result<std::filesystem::path> create_extension(const std::filesystem::path&, const std::string&,
                                                 const std::string&, const std::string&) const override {
    return Error("no folder");
  }
  Result<std::filesystem::path> install_extension_from_path(const std::filesystem::path&,
                                                            const std::filesystem::path&) const override {
    return Error("no folder");
  }
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path&) const override { return {}; }
  std::optional<tools::ExtensionAgentTool> find_agent_tool(const std::filesystem::path&,
                                                           std::string_view) const override {
    return std::nullopt;
  }
};

// A host whose installed extensions hold exactly the agent tools of a list
// the test owns; the list is read at each lookup and must outlive the host.
class ListedAgentTools final : public FolderlessExtensionHost {
 public:
  explicit ListedAgentTools(const std::vector<tools::ExtensionAgentTool>& tools) : tools_(tools) {}
  std::optional<tools::ExtensionAgentTool> find_agent_tool(const std::filesystem::path&,
                                                           std::string_view full_name) const override {
    for (const tools::ExtensionAgentTool& tool : tools_) {
      if (tool.full_name == full_name) return tool;
    }
    return std::nullopt;
  }

 private:
  const std::vector<tools::ExtensionAgentTool>& tools_;
};

}  // namespace vessarin::testing
