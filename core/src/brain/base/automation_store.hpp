// The automations file as the engine's AutomationStore: load_automations and
// save_automations of brain/base/automations.hpp on one clock. Set by
// engine::add_brain_services, so AutomationCreate and AutomationList work on
// the workspace's .vessarin/brain/automations.json.
#pragma once

#include "brain/base/maintenance_services.hpp"

namespace vessarin::brain {

class FileAutomationStore final : public AutomationStore {
 public:
  explicit FileAutomationStore(const Clock& clock) : clock_(&clock) {}
  Result<AutomationsLoad> load_automations(const std::filesystem::path& workspace) override;
  Status save_automations(const std::filesystem::path& workspace,
                          const std::vector<Automation>& automations) override;

 private:
  const Clock* clock_;
};

}  // namespace vessarin::brain
