// What the window's start-up hands the phone companion: the repaint hooks
// for the companion's threads, the managed relay's identity, the values the
// companion was set up with, the address line and the server's ports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/phone_server.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

// A callback that asks the window for a repaint, for threads that hold no UI
// context of their own (the phone hub's change callback is one). The many form
// may be called any number of times; the once form asks for one repaint and
// then releases the context.
std::function<void()> request_repaint_hook(ui::Context ctx);
std::function<void()> request_repaint_hook_once(ui::Context ctx);

// The managed relay's identity: a blank (after trimming) `remote_relay_room`
// or `remote_relay_key` becomes a new random version-4 UUID (36 characters,
// lower case). True when either was replaced (the caller saves). The key is a
// per-installation secret made here at run time, kept by the settings file
// in the credential store.
bool ensure_relay_identity(settings::PhoneSettings& settings);

// What the phone companion was last set up with, so a settings change can
// tell what to re-apply.
struct PhoneAppliedValues {
  std::string remote_public_url;
  std::string remote_relay_url;
  std::string remote_relay_room;
  std::string remote_relay_key;
  std::string phone_home_name;
  std::string remote_ntfy_topic;
};

// The line the window writes on standard error once the phone server has
// its address: the address, and how to expose it on the operator's tailnet.
std::string phone_address_line(std::string_view address);

// Where the phone server listens: its usual ports, or only the port
// VESSARIN_PHONE_PORT names (0: any free one), which lets tests and a second
// window keep off 7730. A value that is no port number is ignored.
remote::mod::PhoneServerPorts phone_server_ports(std::optional<std::string_view> port_override);

}  // namespace vessarin::app
