// What the composer keeps between its frames: the job table's snapshot of
// the frame (the CI watch strip reads it while the region is measured and
// again while it is drawn; one snapshot serves both), the usable accounts
// the run-settings chip names the selected model by, and the sign-ins the
// open run-settings popup offers (read when it opens: asking the secret
// store every frame would cost a keyring call each time).
#pragma once

#include <optional>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/model_picker.hpp"
#include "agent_panel/transcript/notice_cards.hpp"
#include "credentials/accounts.hpp"

namespace vessarin::agent_panel {

struct ComposerCaches {
  const jobs::JobTable* table = nullptr;
  std::optional<transcript::BackgroundJobsView> jobs_view;
  std::optional<std::vector<credentials::Account>> usable_accounts;
  std::optional<PickerSources> popup_sources;
};

// The panel's caches, made on first use.
ComposerCaches& composer_caches(const AgentPanel& panel);

}  // namespace vessarin::agent_panel
