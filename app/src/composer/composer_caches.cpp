/*
 * Allocates the caches on demand and stores them in the focus, which later calls read back.
 */
#include "composer/composer_focus.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "window_api/app_command.hpp"
#include "composer/composer_caches.hpp"

#include <memory>

namespace vessarin::agent_panel {

ComposerCaches& composer_caches(ComposerFocus& focus) {
  if (!focus.composer_caches) focus.composer_caches = std::make_shared<ComposerCaches>();
  // The focus's shared pointer owns this; don't hold the reference beyond it.
  return *focus.composer_caches;
}

}  // namespace vessarin::agent_panel
