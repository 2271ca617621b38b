// What the composer keeps between its frames: whether the CI watch strip
// showed (the region's height, measured before the frame's drawing, makes
// room for it), the usable accounts the run-settings chip names the
// selected model by, and the sign-ins the open run-settings popup offers
// (read when it opens: asking the secret store every frame would cost a
// keyring call each time).
#pragma once

#include <optional>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/model_picker.hpp"
#include "credentials/accounts.hpp"

namespace vessarin::agent_panel {

struct ComposerCaches {
  bool ci_strip_shown = false;
  std::optional<std::vector<credentials::Account>> usable_accounts;
  std::optional<PickerSources> popup_sources;
};

// The panel's caches, made on first use.
ComposerCaches& composer_caches(AgentPanel& panel);

}  // namespace vessarin::agent_panel
