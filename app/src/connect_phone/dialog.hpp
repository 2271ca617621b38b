// The connect-phone dialog's body: the home-screen name, then either the
// managed relay's view (a status card that follows the relay, its QR, the
// connection details) or the self-hosted path (the Tailscale address and its
// two-minute pairing QR, the pairing rule, the ntfy topic with its test, the
// operator's own relay and its QR, the paired phones with "Revoke"). It
// edits the dialog's copies of four settings and reports a change; its host
// (the window's main area) draws the modal around it and stores them.
//
// The dialog never touches the phone companion's objects itself: it asks
// through `ConnectPhoneServices`, which the window gives over them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connect_phone/pairing_qr.hpp"
#include "connect_phone/state.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent::phone_notify {
class PhoneNotifyHolders;
}

namespace vessarin::connect_phone {

struct PairedDeviceRow {
  std::string id;
  std::string name;
  bool operator==(const PairedDeviceRow&) const = default;
};

// What the dialog uses of the phone companion.
class ConnectPhoneServices {
 public:
  virtual ~ConnectPhoneServices() = default;
  // This computer's label (the home-screen name's placeholder).
  virtual std::string computer_label() const = 0;
  // The installed app's titles for a home-screen name: over Tailscale, then
  // over a relay.
  virtual std::pair<std::string, std::string> home_screen_titles(std::string_view name) const = 0;
  // The process-wide home-screen name the phone pages use.
  virtual void set_home_name(std::string_view name) = 0;
  // `link` with its `host` parameter carrying the cleaned name (else the
  // configured one, else the computer's).
  virtual std::string with_phone_label(std::string_view link, std::string_view name) const = 0;
  // JavaScript's encodeURIComponent over bytes (the phone page's encoding).
  virtual std::string uri_component(std::string_view text) const = 0;
  // A new pairing code, recorded as redeemable for two minutes.
  virtual std::string issue_pairing_code() = 0;
  virtual std::vector<PairedDeviceRow> paired_devices() const = 0;
  // Forgets every paired phone with that id (saved when one went).
  virtual void revoke_device(std::string_view id) = 0;
};

// What the host reads of the running companion each frame.
struct ConnectPhoneInputs {
  // The managed relay's link state; absent: no managed relay runs.
  std::optional<std::uint8_t> link_state;
  bool phone_connected = false;
  std::optional<std::string> drop_reason;
  // Where the running server listens ("http://127.0.0.1:{port}"); absent:
  // none runs.
  std::optional<std::string> server_address;
  // A start is on its way: the port is not known yet.
  bool server_starting = false;
  // The operator's ntfy topic and the sender of notifications; null: none.
  agent::phone_notify::PhoneNotifyHolders* notify = nullptr;
};

struct ConnectPhoneOutcome {
  bool changed = false;  // one of the four stored texts was edited
  bool close = false;    // "Done" in the connected view
  // The relay field was left or Enter was pressed in it: an edit of the
  // address is finished and may be acted on now.
  bool relay_committed = false;
};

// One frame of the body.
ConnectPhoneOutcome draw_connect_phone_dialog(ui::Context& ctx, ConnectPhoneState& state,
                                              const ConnectPhoneInputs& inputs, ConnectPhoneServices& services);

// ---- the rules the body draws by (no toolkit) ----

inline constexpr std::uint16_t kDefaultPhonePort = 7730;
inline constexpr ui::Color32 kPhoneGreen = ui::Color32::rgb(57, 217, 138);
inline constexpr ui::Color32 kPhoneAmber = ui::Color32::rgb(255, 180, 84);
inline constexpr ui::Color32 kPhoneRed = ui::Color32::rgb(255, 107, 107);

// A link state of 4 or more reads as 0.
std::uint8_t clamp_link_state(std::uint8_t state);

// The text trimmed of white space, then of every trailing "/".
std::string link_base(std::string_view text);

// The command that publishes the server in the tailnet, for the port the
// running server bound (7730 while none runs or its address has none).
std::string tailscale_serve_command(const std::optional<std::string>& server_address);

// The serve hint's line: the command for the bound port, or, while a start
// has not reported its port, that the server is starting (a command for
// 7730 could send the tailnet to whatever holds that port).
inline constexpr std::string_view kPhoneServerStarting = "The phone server is starting\u2026";
std::string tailscale_serve_hint(bool starting, const std::optional<std::string>& server_address);

// "{base}/?pair={code}"; none for an empty base.
std::optional<std::string> tailscale_pairing_link(std::string_view address, std::string_view code);

// "{base}/?room={room}&key={key}", room and key trimmed and encoded as the
// phone's page encodes them (`services.uri_component`); none for an empty
// base or room.
std::optional<std::string> relay_room_link(std::string_view address, std::string_view room, std::string_view key,
                                           const ConnectPhoneServices& services);

struct ManagedStatus {
  std::string title;
  std::string text;
  ui::Color32 colour;
  bool operator==(const ManagedStatus&) const = default;
};
// The status card: the phone's presence first, then the link state (absent
// reads as 0) with the drop reason (present only when not blank; trimmed).
ManagedStatus managed_status(bool phone_connected, std::optional<std::uint8_t> link_state,
                             const std::optional<std::string>& drop_reason);
// The small text of "Connection details".
std::string managed_connection_details(bool phone_connected, const std::optional<std::string>& drop_reason);

// The QR sides in points.
float managed_qr_side(float natural, float available);
float tailscale_qr_side(float natural, float available, float window_height);

// The host name of the ntfy service's base address.
std::string ntfy_service_host(std::string_view base_url);


// The three QR entries emptied (a changed home-screen name: every link
// carries it).
void clear_pairing_qrs(ConnectPhoneState& state);

}  // namespace vessarin::connect_phone
