/*
 * Fills a fresh dialog state from the saved companion settings, and replaces the managed relay's
 * phone link together with the cached picture drawn from it.
 */
#include "connect_phone/state.hpp"

#include <utility>

#include "settings/settings.hpp"

namespace vessarin::connect_phone {

ConnectPhoneState connect_phone_state_from(const settings::Settings& settings) {
  ConnectPhoneState state;
  state.tailscale_address = settings.remote_public_url;
  state.ntfy_topic = settings.remote_ntfy_topic;
  state.relay_address = settings.remote_relay_url;
  state.relay_room = settings.remote_relay_room;
  state.relay_key = settings.remote_relay_key;
  state.home_name = settings.phone_home_name;
  return state;
}

void set_managed_link(ConnectPhoneState& state, std::optional<std::string> link) {
  // An absent link and an empty one count as different, so going from one to the other drops the
  // picture.
  if (state.managed_link == link) return;
  state.managed_link = std::move(link);
  state.managed_qr.reset();
}

}  // namespace vessarin::connect_phone
