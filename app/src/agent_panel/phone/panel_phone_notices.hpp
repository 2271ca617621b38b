// Notices for the paired phones (window_api/phone_notices.hpp), published
// over the agent panel's phone link as it stands when the notice comes.
#pragma once

#include <memory>

#include "window_api/phone_notices.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

std::shared_ptr<app::PhoneNotices> panel_phone_notices(const AgentPanel& panel);

}  // namespace vessarin::agent_panel
