// The agent panel's phone inbox over the phone hub and the event channel:
// each of the panel's fields is moved out of the hub under its lock, one
// at a time in the panel's order; events go out with publish_event (nothing
// while no phone listens).
#pragma once

#include <memory>

#include "agent_panel/phone_inbox.hpp"

namespace vessarin::remote {
class EventChannel;
}
namespace vessarin::remote::mod {
class PhoneHub;
}

namespace vessarin::app {

std::shared_ptr<agent_panel::PhoneInbox> hub_phone_inbox(std::shared_ptr<remote::mod::PhoneHub> hub,
                                                        std::shared_ptr<remote::EventChannel> events);

}  // namespace vessarin::app
