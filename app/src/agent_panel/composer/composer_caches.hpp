// What the composer keeps between its frames: whether the CI watch strip
// showed (the region's height, measured before the frame's drawing, makes
// room for it), the usable accounts the run-settings chip names the
// selected model by, the sign-ins the open run-settings popup offers
// (read when it opens: asking the secret store every frame would cost a
// keyring call each time), and the files the chip saves the choices in.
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
  // Where the chip and its popup save the choices: the user's folders, looked
  // up once rather than every frame the chip is drawn.
  std::optional<ChoiceFiles> choice_files;
};

// The panel's caches, made on first use.
ComposerCaches& composer_caches(AgentPanel& panel);

}  // namespace vessarin::agent_panel
