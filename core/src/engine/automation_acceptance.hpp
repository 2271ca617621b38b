// An automations file can come with a cloned repository, and its prompts run
// unattended once due: like the other power-granting files, it counts only
// while its exact bytes are accepted for the workspace. The program's own
// writes of the file (an automation created, fired or paused) keep an
// accepted file accepted; a write to a file that was never accepted leaves
// it waiting for the operator.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "util/result.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::engine {

inline constexpr std::string_view kAutomationsRelative = ".vessarin/brain/automations.json";

// Whether the workspace's automations file, as it is now, was accepted; a
// missing file counts as accepted (the program makes it itself).
bool automations_file_accepted(const workspace::AcceptedFiles& store, const std::filesystem::path& workspace);

// Runs `write` (which changes the automations file) inside one brain write
// lock (re-entrant per thread) with the check before and the new acceptance
// after: when the old bytes were accepted, or there was no file, the new
// bytes are accepted too. Without a store nothing is accepted.
Status write_automations_keeping_acceptance(const workspace::AcceptedFiles* store,
                                            const std::filesystem::path& workspace, const Clock& clock,
                                            const std::function<Status()>& write);

// The engine's automations store with that rule on every save.
class AcceptedAutomationStore final : public brain::AutomationStore {
 public:
  AcceptedAutomationStore(std::shared_ptr<brain::AutomationStore> inner, workspace::AcceptedFiles accepted,
                          const Clock& clock)
      : inner_(std::move(inner)), accepted_(std::move(accepted)), clock_(&clock) {}
  Result<brain::AutomationsLoad> load_automations(const std::filesystem::path& workspace) override;
  Status save_automations(const std::filesystem::path& workspace,
                          const std::vector<brain::Automation>& automations) override;

 private:
  std::shared_ptr<brain::AutomationStore> inner_;
  workspace::AcceptedFiles accepted_;
  const Clock* clock_;
};

}  // namespace vessarin::engine
