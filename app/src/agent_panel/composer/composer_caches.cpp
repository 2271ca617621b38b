/*
 * Creates the panel's composer caches on first use, then returns that same instance while the
 * panel holds it.
 */
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/composer/composer_caches.hpp"

#include <memory>

namespace vessarin::agent_panel {

ComposerCaches& composer_caches(AgentPanel& panel) {
  if (!panel.composer_state.composer_caches) panel.composer_state.composer_caches = std::make_shared<ComposerCaches>();
  return *panel.composer_state.composer_caches;
}

}  // namespace vessarin::agent_panel
