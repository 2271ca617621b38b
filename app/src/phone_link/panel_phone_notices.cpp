#include "phone_link/panel_phone_notices.hpp"

#include <string>

#include "agent/model/events.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/run_services.hpp"

namespace vessarin::agent_panel {

namespace {

// Notices for the paired phones, published over the agent panel's phone link
// as it stands when the notice comes (none while no phone is linked): the
// panel's services are read at each notice, never copied.
class PanelPhoneNotices final : public app::PhoneNotices {
 public:
  explicit PanelPhoneNotices(const PanelServices& services) : services_(services) {}
  void notify(const std::string& text) override {
    const agent_panel::PanelRunServices* run = services_.run_services.get();
    if (run && run->phone.link) run->phone.link->publish(agent::AgentEvent{agent::ev::Notice{text}});
  }

 private:
  const PanelServices& services_;
};

}  // namespace

std::shared_ptr<app::PhoneNotices> panel_phone_notices(const PanelServices& services) {
  return std::make_shared<PanelPhoneNotices>(services);
}

}  // namespace vessarin::agent_panel
