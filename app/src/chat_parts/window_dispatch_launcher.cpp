/*
 * Resolves the specialist a run asks for to one name and leaves a JSON request with that name and
 * the task in the caller's dispatch slot. No run starts here; the returned string is only the name
 * to report back.
 */
#include "chat_parts/window_dispatch_launcher.hpp"

#include "agent/roster/roster.hpp"
#include "mission_board/agent_router.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

Result<std::string> WindowDispatchLauncher::launch(const agent::RunContext& caller, std::string_view specialist,
                                                   std::string_view task) {
  if (!caller.dispatch_request) {
    return Error("this run has no chat to hand a dispatch to");
  }
  const std::filesystem::path& workspace = caller.project_root.empty() ? caller.workspace_root : caller.project_root;
  const std::string wanted = text::to_lower_ascii(text::trim(specialist));
  std::string name;
  if (!wanted.empty() && !workspace.empty()) {
    for (const agent::roster::Agent& a : agent::roster::load_agents(workspace)) {
      // Id and display name both match without regard to ASCII case, and the first match in roster
      // order wins.
      if (text::to_lower_ascii(a.id) == wanted || text::to_lower_ascii(a.display_name) == wanted) {
        name = a.display_name.empty() ? a.id : a.display_name;
        break;
      }
    }
  }
  // Routing happens only when nobody was named; a name the roster lacks is never replaced by the
  // router's pick here.
  if (name.empty() && wanted.empty() && !workspace.empty()) {
    if (const agent::roster::RosterServices* roster = roster_.load()) {
      if (auto a = mission_board::route_task_agent(workspace, task, *roster)) {
        name = a->display_name.empty() ? a->id : a->display_name;
      }
    }
  }
  // A name the roster does not know is passed on as asked: the panel's
  // launcher matches it again and routes when nothing matches.
  if (name.empty()) name = std::string(text::trim(specialist));
  Json request = Json::object();
  request["specialist"] = name;
  request["task"] = std::string(task);
  caller.dispatch_request->put(std::move(request));
  // The request keeps an empty specialist; only the reply substitutes this wording.
  return name.empty() ? std::string("a specialist") : name;
}

}  // namespace vessarin::agent_panel
