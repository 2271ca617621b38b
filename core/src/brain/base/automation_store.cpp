#include "brain/base/automation_store.hpp"

namespace vessarin::brain {

Result<AutomationsLoad> FileAutomationStore::load_automations(const std::filesystem::path& workspace) {
  return brain::load_automations(workspace, *clock_);
}

Status FileAutomationStore::save_automations(const std::filesystem::path& workspace,
                                             const std::vector<Automation>& automations) {
  return brain::save_automations(workspace, automations, *clock_);
}

}  // namespace vessarin::brain
