#include "driver_request.hpp"

#include <utility>

namespace vessarin::driver {

namespace rs = agent::run_start;

bool codex_route(const DriverArgs& args) { return args.provider == "chatgpt"; }

bool copilot_route(const DriverArgs& args) { return args.provider == "copilot"; }

rs::RunStartRequest run_request(const DriverArgs& args, const settings::Settings& settings, rs::RunIdentity identity,
                                std::filesystem::path project_root, std::filesystem::path workspace_root,
                                std::optional<agent::providers::ApiRoute> api_route) {
  rs::RunStartRequest request = rs::request_from(settings, std::move(identity), args.prompt, std::move(project_root),
                                                 std::move(workspace_root), args.permission_mode);
  // The command line.
  request.max_turns = args.max_turns;
  request.sandbox_mode = args.sandbox;
  request.flags.command_approval = args.command_approval;
  if (args.agent_handles_campaigns) request.flags.agent_handles_campaigns = *args.agent_handles_campaigns;
  // No window: nobody confirms a first edit or reviews each edit, a question
  // waits for its answer on standard input, and the prompt asks for no CI
  // fixes. Team-memory publication keeps the setting's default: one value
  // for the prompt's promise and the run's permission.
  request.flags.edit_review = false;
  request.flags.review_first_edit = false;
  request.flags.ci_auto_fix = false;
  request.flags.agent_publishes_team_memory = settings::Settings{}.agent_publishes_team_memory;
  request.ask_timeout_secs = 0;
  if (codex_route(args)) {
    // The ChatGPT sign-in serves the run, with --base-url as the Codex base.
    request.subscription_route = rs::SubscriptionRoute::Codex;
    request.model = args.model;
    request.codex_base_url = args.base_url;
  } else if (copilot_route(args)) {
    request.subscription_route = rs::SubscriptionRoute::Copilot;
    request.model = args.model;
  } else {
    request.api_route = std::move(api_route);
  }
  return request;
}

}  // namespace vessarin::driver
