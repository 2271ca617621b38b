// The Phone page of the settings window: the companion's switch and status,
// the choice between Tailscale and the managed cloud relay with the steps of
// each, the home-screen name with its preview and the phones enrolled on the
// cloud account. The page keeps nothing between frames: it reads what the
// window hands it and answers with what the operator asked for; the window
// (main/connect_phone_host.hpp) saves, starts, stops and sends the requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connect_phone/dialog.hpp"
#include "connect_phone/state.hpp"
#include "settings/settings.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::connect_phone {

// The companion's run state as the window's run state numbers it.
enum class PhoneRun : std::uint8_t { Stopped = 0, Starting = 1, Running = 2, Stopping = 3 };

// One device of the cloud account, as the account's list gives it.
struct EnrolledDevice {
  std::string id;
  std::string kind;  // "phone", or anything else for a desktop
  std::string label;
  std::optional<std::int64_t> last_seen_at;  // Unix seconds; none: never seen
};

// The cloud status line under the enrolled phones.
struct PhoneCloudStatus {
  std::string text;
  bool error = false;
};

// What the page reads each frame.
struct PhonePageInputs {
  PhoneRun run = PhoneRun::Stopped;
  std::optional<std::string> server_address;  // the running server's, when it bound a port
  std::optional<std::uint8_t> link_state;     // the managed relay's link state (2: ready)
  bool phone_connected = false;               // a phone in the managed relay's room
  std::optional<std::string> phone_device_id;
  // The cloud account.
  bool signed_in = false;
  bool devices_requested = false;
  const std::vector<EnrolledDevice>* devices = nullptr;
  bool devices_busy = false;       // a device list or revoke request in flight
  bool relay_ticket_busy = false;  // a relay session request in flight
  bool relay_session = false;      // a relay session is held
  std::optional<PhoneCloudStatus> cloud_status;
};

// What the operator asked for in the frame, in the order the window carries
// it out: the save, then the start or stop, the restart, the requests.
struct PhonePageRequests {
  bool save = false;
  bool start = false;
  bool stop = false;
  bool restart = false;
  bool load_devices = false;
  bool phone_link = false;
  bool open_connect = false;
  std::optional<std::string> revoke;  // the id of the cloud device to revoke
  bool repaint = false;
};

// ---- the rules the page draws by (no toolkit) ----

// Unix seconds as their UTC calendar date "%Y-%m-%d"; a time outside the
// dates that can be written gives "—".
std::string format_utc_date(std::int64_t seconds);

inline constexpr ui::Color32 kPhonePageRed = ui::Color32::rgb(208, 87, 87);

struct PhoneStatus {
  std::string text;
  ui::Color32 colour;
  bool filled = true;  // the dot: filled, else a ring
  bool operator==(const PhoneStatus&) const = default;
};
// The status line by run state, refined by the transport while running.
// `weak`: the colour of the stopped state.
PhoneStatus phone_companion_status(const PhonePageInputs& in, settings::PhoneTransport transport,
                                   std::string_view public_url, ui::Color32 weak);

// One enrolled phone as listed.
struct EnrolledPhoneRow {
  std::string id;
  std::string name;
  std::string status;
  bool current = false;
  bool operator==(const EnrolledPhoneRow&) const = default;
};
// Whether the managed relay reports a phone connected (only with the cloud
// relay chosen).
bool relay_phone_connected(const PhonePageInputs& in, settings::PhoneTransport transport);
// The records of kind "phone", in list order.
std::vector<EnrolledPhoneRow> enrolled_phone_rows(const std::vector<EnrolledDevice>& devices,
                                                  const PhonePageInputs& in, settings::PhoneTransport transport);
// The line above the rows, and whether it reads green.
std::pair<std::string, bool> enrolled_phones_summary(const PhonePageInputs& in, settings::PhoneTransport transport);
// The line shown when no phone is listed.
std::string_view enrolled_phones_empty(bool devices_busy);

// The home-screen name is stored as typed, up to this many bytes (a label
// keeps 32 characters of it; the field takes no more than this).
inline constexpr std::size_t kPhoneHomeNameMax = 256;

// Everything drawn for one frame. The settings are edited in place (the
// switch, the transport, the home-screen name); the dialog's copy of the
// name follows (its QR codes dropped) and the process-wide name is set
// through `services`.
PhonePageRequests draw_phone_companion_page(ui::Context& ctx, const PhonePageInputs& in,
                                            settings::PhoneSettings& settings,
                                            ConnectPhoneState& connect, ConnectPhoneServices& services);

}  // namespace vessarin::connect_phone
