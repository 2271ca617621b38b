#include "agent_panel/composer/composer_caches.hpp"

#include <memory>

namespace vessarin::agent_panel {

ComposerCaches& composer_caches(AgentPanel& panel) {
  if (!panel.composer_caches) panel.composer_caches = std::make_shared<ComposerCaches>();
  return *panel.composer_caches;
}

}  // namespace vessarin::agent_panel
