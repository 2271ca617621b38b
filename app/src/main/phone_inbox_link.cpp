/*
 * Adapts the phone hub and the event channel to the inbox interface of the agent panel. Frames,
 * prompts, asks and run controls pass through the hub, while events, the phone count and sign-in
 * reports use the channel. The adapter holds no state besides its two shared references.
 */
#include "main/phone_inbox_link.hpp"

#include <utility>
#include <vector>

#include "phone_link/phone_link.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"

namespace vessarin::app {

namespace {

namespace ap = agent_panel;
namespace mod = remote::mod;

class HubPhoneInbox final : public ap::PhoneInbox {
 public:
  HubPhoneInbox(std::shared_ptr<mod::PhoneHub> hub, std::shared_ptr<remote::EventChannel> events)
      : hub_(std::move(hub)), events_(std::move(events)) {}

  std::vector<remote::ClientFrame> take_frames() override {
    std::vector<remote::ClientFrame> out;
    for (remote::ClientFrame& frame : hub_->frames()->take_all()) out.push_back(std::move(frame));
    return out;
  }
  // Takes frames from the front while they act on the window and stops at the first that does not,
  // keeping arrival order. With window, window, other, window queued, two are taken and the last
  // waits behind the other.
  std::vector<remote::ClientFrame> take_window_frames() override {
    std::vector<remote::ClientFrame> out;
    for (remote::ClientFrame& frame : hub_->frames()->take_front_while(phone_link::acts_on_the_window)) {
      out.push_back(std::move(frame));
    }
    return out;
  }
  bool prompts_waiting() const override { return hub_->prompts_waiting(); }

  void publish(const agent::AgentEvent& event) override { remote::publish_event(*events_, event); }
  std::size_t phone_count() const override { return events_->subscriber_count(); }
  // Rebuilds the slots as the hub's own container type, element by element.
  void set_asks(ap::PhoneAskSlots asks) override { hub_->set_asks(mod::PhoneAsks(asks.begin(), asks.end())); }
  void set_run_handles(std::optional<ap::PhoneRunHandles> handles) override {
    if (handles) {
      hub_->set_run_controls(handles->cancel, handles->steering, handles->answer);
    } else {
      // An absent value means no run is there to control, so the hub's earlier handles are
      // withdrawn.
      hub_->clear_run_controls();
    }
  }
  std::shared_ptr<credentials::PhoneHubServices> sign_in_services() override {
    // Each call makes a new service object over the same channel, which it helps keep alive.
    return std::make_shared<remote::ChannelPhoneHubServices>(events_);
  }

 private:
  // Shared ownership keeps the hub and the channel in existence for as long as the panel holds
  // this inbox.
  std::shared_ptr<mod::PhoneHub> hub_;
  std::shared_ptr<remote::EventChannel> events_;
};

}  // namespace

std::shared_ptr<ap::PhoneInbox> hub_phone_inbox(std::shared_ptr<mod::PhoneHub> hub,
                                               std::shared_ptr<remote::EventChannel> events) {
  return std::make_shared<HubPhoneInbox>(std::move(hub), std::move(events));
}

}  // namespace vessarin::app
