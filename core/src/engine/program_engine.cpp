#include "engine/program_engine.hpp"

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_oauth/mcp_engine_client.hpp"
#include "app_start/process_values.hpp"
#include "engine/brain_services.hpp"
#include "engine/closeout_services.hpp"
#include "engine/extension_host.hpp"
#include "util/text.hpp"

namespace vessarin::engine {

namespace {

std::vector<std::filesystem::path> sandbox_grant_folders(const std::vector<std::string>& setting,
                                                         const NoticeSink& notices) {
  std::vector<std::filesystem::path> out;
  for (const std::string& dir : setting) {
    std::filesystem::path folder(dir);
    if (folder.is_absolute()) {
      out.push_back(std::move(folder));
    } else {
      notices.notify("The sandbox grant folder \"" + dir +
                     "\" in your settings is not an absolute path, so the sandbox does not grant it.");
    }
  }
  return out;
}

}  // namespace

void use_operator_settings(ProgramEngineSetup& setup, const settings::Settings& settings) {
  setup.global_brain = app_start::operator_global_brain_dir();
  setup.sandbox_grant_setting = settings.sandbox_grant_dirs;
}

EngineOptions program_engine_options(ProgramEngineSetup setup) {
  EngineOptions options;
  options.register_builtin_tools = setup.register_builtin_tools;
  options.sandbox_grant_dirs = sandbox_grant_folders(setup.sandbox_grant_setting, setup.notices);
  options.notices = std::move(setup.notices);
  options.app_requests = std::move(setup.app_requests);
  options.app_description = std::move(setup.app_description);
  options.editor_bridge = std::move(setup.editor_bridge);
  options.dispatch_launcher = std::move(setup.dispatch_launcher);
  options.secret_store = std::move(setup.secrets);
  options.global_brain = std::move(setup.global_brain);
  // The MCP server list of each workspace, over the operator's acceptances
  // (McpList, McpEnable, McpDisable, McpRemove), and the MCP client over the
  // engine's connections: the accepted servers' cached tools in every turn,
  // their calls over stdio and HTTP, McpProbe and McpAdd.
  options.mcp_servers = std::make_shared<agent::mcp_client::FileMcpServerList>(workspace::AcceptedFiles::per_user());
  options.make_mcp_client = agent::mcp_oauth::engine_mcp_client;
  // The extension folders of the project and the operator: ExtCreate,
  // ExtInstall, and the project extensions' agent tools in every turn.
  options.extension_host = operator_extension_host();
  // The mission board over the quest store, the memory-use log and the
  // skills library with its statistics; writing, archiving and installing
  // skills wait for the skill authoring and installation.
  add_brain_services(options);
  // The run-end checks: the project's type-check of edited files and the
  // checkpoint commit under a claimed mission.
  options.edit_diagnostics = project_type_check();
  options.checkpoint_committer = workspace_checkpoints(options.mission_board);
  options.required.add(Service::MissionBoard);
  options.required.add(Service::SkillsStore);
  return options;
}

Result<std::unique_ptr<Engine>> create_program_engine(ProgramEngineSetup setup) {
  return Engine::create(program_engine_options(std::move(setup)));
}

std::shared_ptr<agent::phone_notify::PhoneNotifyHolders> operator_phone_notify(
    const settings::Settings& settings, const settings::UserFolders& folders, const NoticeSink& notices,
    std::shared_ptr<const agent::phone_notify::PhonePush> push) {
  namespace pn = agent::phone_notify;
  pn::PhoneNotifyHolders::Setup setup;
  setup.push = std::move(push);
  setup.ntfy_base_url = pn::load_ntfy_base_url(settings::ntfy_base_url_path(folders), notices);
  auto holders = std::make_shared<pn::PhoneNotifyHolders>(std::move(setup));
  pn::set_shared_message(*holders, settings.remote_ntfy_topic);
  return holders;
}

}  // namespace vessarin::engine
