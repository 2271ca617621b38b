// The agent panel's phone inbox over the phone hub and the event channel:
// the hub's queue of frames is taken whole under its lock, as the phones
// sent them; events go out with publish_event (nothing while no phone
// listens), and a phone's sign-in reports to the phones on the channel.
#pragma once

#include <memory>

#include "phone_link/phone_inbox.hpp"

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
