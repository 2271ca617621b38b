// Notices for the paired phones (window_api/phone_notices.hpp), published
// over the agent panel's phone link as it stands when the notice comes.
#pragma once

#include <memory>

#include "window_api/phone_notices.hpp"

namespace vessarin::agent_panel {

struct PanelServices;

// `services`: the agent panel's, which outlive the notices.
std::shared_ptr<app::PhoneNotices> panel_phone_notices(const PanelServices& services);

}  // namespace vessarin::agent_panel
