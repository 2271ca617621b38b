// What the composer keeps between its frames: the usable accounts the
// run-settings chip names the selected model by, the sign-ins the open
// run-settings popup offers (read when it opens: asking the secret store
// every frame would cost a keyring call each time), and the files the chip
// saves the choices in. What its tools keep is composer_tools_state.hpp's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account_manager/model_picker.hpp"
#include "brain/base/progression_services.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "credentials/accounts.hpp"
#include "workspace/workspace_file_list.hpp"

namespace vessarin::agent_panel {
struct ComposerFocus;

struct ComposerCaches {
  std::optional<std::vector<credentials::Account>> usable_accounts;
  std::optional<PickerSources> popup_sources;
  // Where the chip and its popup save the choices: the user's folders, looked
  // up once rather than every frame the chip is drawn.
  std::optional<ChoiceFiles> choice_files;
};

// The panel's caches, made on first use.
ComposerCaches& composer_caches(ComposerFocus& focus);

}  // namespace vessarin::agent_panel
