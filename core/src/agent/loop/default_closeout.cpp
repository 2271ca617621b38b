// Default closeout wiring: no automatic type-check and no checkpoint commit.
#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

CloseoutSeams default_closeout_seams() {
  CloseoutSeams seams;
  seams.auto_diagnostics_report = [](const std::filesystem::path&, const std::vector<std::string>&) {
    return std::optional<std::string>{};
  };
  seams.commit_workspace_checkpoint = [](const RunContext&, const std::vector<std::string>&, bool, std::string_view) {};
  return seams;
}

}  // namespace vessarin::agent::loop
