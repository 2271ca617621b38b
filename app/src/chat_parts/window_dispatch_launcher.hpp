// The window's launcher behind the Dispatch tool: it names the specialist
// (the roster agent asked for by id or display name, else the routing's
// pick for the task) and leaves the request in the calling run's dispatch
// slot; the run's turn hands it on as a Dispatch event, and the panel opens
// the dispatch (its card and its waiting request). The headless driver has
// none, so its runs are never offered Dispatch.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "agent/roster/roster_services.hpp"
#include "agent/vessarin/dispatch_launcher.hpp"

namespace vessarin::agent_panel {

class WindowDispatchLauncher final : public agent::vessarin::DispatchLauncher {
 public:
  // The engine's roster services, once the engine exists (the launcher is
  // made before it); until then an unnamed specialist stays unnamed.
  void use_roster(const agent::roster::RosterServices* roster) { roster_.store(roster); }

  Result<std::string> launch(const agent::RunContext& caller, std::string_view specialist,
                             std::string_view task) override;

 private:
  std::atomic<const agent::roster::RosterServices*> roster_{nullptr};
};

}  // namespace vessarin::agent_panel
