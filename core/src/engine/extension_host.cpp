#include "engine/extension_host.hpp"

#include <nlohmann/json.hpp>

#include "extensions/folders.hpp"
#include "extensions/loader.hpp"
#include "extensions/share_pack.hpp"
#include "settings/user_files.hpp"
#include "util/json.hpp"

namespace vessarin::engine {

namespace stdfs = std::filesystem;

namespace {

std::variant<tools::ExtensionRunCommand, tools::ExtensionInvokeMcp, tools::ExtensionOtherAction> host_action(
    const extensions::ExtAction& action) {
  if (const auto* run = std::get_if<extensions::ExtAction::RunCommand>(&action.kind)) {
    return tools::ExtensionRunCommand{run->command};
  }
  if (const auto* mcp = std::get_if<extensions::ExtAction::InvokeMcp>(&action.kind)) {
    std::optional<std::string> arguments;
    if (mcp->arguments && !mcp->arguments->is_null()) arguments = json::dump_compact(*mcp->arguments);
    return tools::ExtensionInvokeMcp{mcp->server, mcp->tool, std::move(arguments)};
  }
  return tools::ExtensionOtherAction{std::string(action.type())};
}

}  // namespace

FolderExtensionHost::FolderExtensionHost(std::optional<stdfs::path> global_root) : global_root_(std::move(global_root)) {}

Result<stdfs::path> FolderExtensionHost::extension_root_for_scope(const stdfs::path& workspace,
                                                                  const std::string& scope) const {
  return extensions::resolve_extension_dir(workspace, global_root_, scope);
}

Result<stdfs::path> FolderExtensionHost::resolve_extension_source(const stdfs::path& workspace,
                                                                  const std::string& source) const {
  return extensions::resolve_install_source(workspace, source);
}

Result<stdfs::path> FolderExtensionHost::create_extension(const stdfs::path& extensions_root, const std::string& slug,
                                                          const std::string& name,
                                                          const std::string& description) const {
  return extensions::create_extension(extensions_root, slug, name, description);
}

Result<stdfs::path> FolderExtensionHost::install_extension_from_path(const stdfs::path& source,
                                                                     const stdfs::path& extensions_root) const {
  return extensions::install_extension_from_path(source, extensions_root);
}

std::vector<tools::ExternalToolDefinition> FolderExtensionHost::offered_tools(const stdfs::path& workspace) const {
  std::vector<tools::ExternalToolDefinition> out;
  for (const extensions::ExtensionAgentTool& tool : extensions::load_extension_agent_tools(workspace)) {
    tools::ExternalToolDefinition def;
    def.name = tool.tool_name;
    def.description = tool.description + " (project extension `" + tool.extension_id + "`)";
    def.input_schema = R"({"type":"object","properties":{}})";
    def.runs_command = std::holds_alternative<extensions::ExtAction::RunCommand>(tool.action.kind);
    out.push_back(std::move(def));
  }
  return out;
}

std::optional<tools::ExtensionAgentTool> FolderExtensionHost::find_agent_tool(const stdfs::path& workspace,
                                                                             std::string_view full_name) const {
  for (const extensions::ExtensionAgentTool& tool : extensions::load_extension_agent_tools(workspace)) {
    if (tool.tool_name == full_name) return tools::ExtensionAgentTool{tool.tool_name, host_action(tool.action)};
  }
  return std::nullopt;
}

std::shared_ptr<const tools::ExtensionHost> operator_extension_host() {
  return std::make_shared<FolderExtensionHost>(settings::global_extensions_dir(settings::UserFolders::for_user()));
}

}  // namespace vessarin::engine
