// What the connect-phone dialog keeps for the life of the window: its copies
// of the six companion settings, the cached QR codes, the last pairing code
// and the managed relay's phone link. Closing the dialog keeps all of it, so a
// reopened dialog shows the same code and pictures.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// Held in the window's companion run state; the pairing code and the managed link (`set_managed_link`) are set from
// there. The dialog's body is `dialog.hpp`, its QR codes `pairing_qr.hpp`; the modal around it is the window's
// (main/connect_phone_host.hpp).
// The settings window's Phone page is `phone_page.hpp`.
#pragma once

#include <optional>
#include <string>

#include "ui/texture.hpp"

namespace vessarin::settings {
struct Settings;
}

namespace vessarin::connect_phone {

// A rendered QR code, valid for exactly the link it encodes.
struct PairingQr {
  std::string link;
  ui::Texture texture;
  int width = 0;
  int height = 0;
};

struct ConnectPhoneState {
  std::optional<PairingQr> tailscale_qr;
  std::optional<PairingQr> relay_qr;
  std::optional<PairingQr> managed_qr;
  std::string tailscale_address;  // remote_public_url
  std::string ntfy_topic;         // remote_ntfy_topic
  std::string relay_address;      // remote_relay_url
  bool relay_field_focused = false;  // the relay field held the keyboard last frame
  std::string relay_room;         // remote_relay_room
  std::string relay_key;          // remote_relay_key: shown only inside the relay link
  std::string home_name;          // phone_home_name
  std::optional<std::string> pairing_code;
  std::optional<std::string> managed_link;  // absent in the self-hosted mode
};

// The state with its setting copies taken from `settings`.
ConnectPhoneState connect_phone_state_from(const settings::Settings& settings);

// Stores a new managed link; an unchanged one (both absent or the same text)
// changes nothing, a changed one clears the managed QR so it is drawn again.
void set_managed_link(ConnectPhoneState& state, std::optional<std::string> link);

}  // namespace vessarin::connect_phone
