#include "agent_panel/phone/panel_phone_notices.hpp"

#include <string>

#include "agent/model/events.hpp"
#include "agent_panel/agent_panel.hpp"
#include "chat_parts/run_services.hpp"

namespace vessarin::agent_panel {

namespace {

// Notices for the paired phones, published over the agent panel's phone link
// as it stands when the notice comes (none while no phone is linked).
class PanelPhoneNotices final : public app::PhoneNotices {
 public:
  explicit PanelPhoneNotices(const agent_panel::AgentPanel& panel) : panel_(panel) {}
  void notify(const std::string& text) override {
    const agent_panel::PanelRunServices* run = panel_.services.run_services.get();
    if (run && run->phone.link) run->phone.link->publish(agent::AgentEvent{agent::ev::Notice{text}});
  }

 private:
  const agent_panel::AgentPanel& panel_;
};

}  // namespace

std::shared_ptr<app::PhoneNotices> panel_phone_notices(const AgentPanel& panel) {
  return std::make_shared<PanelPhoneNotices>(panel);
}

}  // namespace vessarin::agent_panel
