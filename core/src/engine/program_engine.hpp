// The one place a program's engine is set up: the window (App::create) and
// the headless driver both build theirs here, so for the same settings they
// hold the same services and their runs are offered the same tools. What
// differs between them is what the window alone has (its request channel,
// its description of itself, its notice channel, its editor) and its
// dispatch launcher: only the request channel and the editor decide tools,
// the window's own, and only the window has chats to run a dispatched
// specialist in, so only its runs are offered Dispatch.
//
// The production services are chosen here: a change that builds a service
// adds it below, and its tools appear in both programs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/phone_notify/phone_notify.hpp"
#include "engine/engine.hpp"
#include "settings/settings.hpp"
#include "settings/user_files.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin::engine {

struct ProgramEngineSetup {
  // Operator notices: the window's channel, or standard error.
  NoticeSink notices = NoticeSink::standard_error();
  // The window's request channel and its description; null in the driver.
  std::shared_ptr<app_control::AppRequestChannel> app_requests;
  std::shared_ptr<const app_start::AppDescriptionProvider> app_description;
  // The window's editor intelligence (its bridge over the editor's
  // snapshot); null in the driver, which has no editor.
  std::shared_ptr<const editor_bridge::EditorIntelligence> editor_bridge;
  // The secret store when the program made it before the engine (the window
  // reads its settings through it); null: the operator's own is made.
  std::unique_ptr<credentials::SecretStore> secrets;
  // The global brain folder (the programs pass
  // app_start::operator_global_brain_dir()); nullopt: none.
  std::optional<std::filesystem::path> global_brain;
  // The operator's extra sandbox grant folders, as the `sandbox_grant_dirs`
  // setting lists them. A relative one is refused: it would be resolved
  // against whatever folder the program happens to run in, so it is left out
  // and the operator is told through `notices`.
  std::vector<std::string> sandbox_grant_setting;
  // Off for the driver's commands that read the brain and run no tools.
  bool register_builtin_tools = true;
  // The window's launcher behind Dispatch; null in the driver.
  std::shared_ptr<agent::vessarin::DispatchLauncher> dispatch_launcher;
};

// What a program's engine takes from outside, the same in both programs: the
// operator's global brain folder (app_start::operator_global_brain_dir()) and
// the sandbox grant folders of `settings`.
void use_operator_settings(ProgramEngineSetup& setup, const settings::Settings& settings);

// The options a program's engine is created from: the setup's values, the
// skills store over the skills folders and the brain services
// (add_brain_services: the mission board over the quest store and the
// memory-use log), both required (a program without them is an error at
// start), the MCP server list over .vessarin/mcp.json and the MCP client
// over the engine's MCP connections, and no skill library or installer,
// brain maintenance, automations or extension host until each is built; the
// dispatch launcher is the setup's.
EngineOptions program_engine_options(ProgramEngineSetup setup);

// Engine::create(program_engine_options(setup)).
Result<std::unique_ptr<Engine>> create_program_engine(ProgramEngineSetup setup);

// The operator's notification holders, the same in both programs: the ntfy
// service of "ntfy-base-url.txt" beside settings.json (the public one without
// it; an unusable address is told through `notices`) and the
// `remote_ntfy_topic` setting as the topic (none when blank), with `push`
// as its web push (null: none, as in a program without the phone companion).
std::shared_ptr<agent::phone_notify::PhoneNotifyHolders> operator_phone_notify(
    const settings::Settings& settings, const settings::UserFolders& folders, const NoticeSink& notices,
    std::shared_ptr<const agent::phone_notify::PhonePush> push = nullptr);

}  // namespace vessarin::engine
