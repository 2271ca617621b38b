// The account's devices and the managed relay's sessions, beside the client:
// the revoke path of a device id, the checks a relay session must pass before
// the desk dials it, and the name a phone link carries for the phone's home
// screen. The requests themselves are the client's (cloud_client.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_records.hpp"
#include "util/result.hpp"

namespace vessarin::cloud {

inline constexpr std::string_view kCloudDevicesPath = "/v1/account/devices";
inline constexpr std::string_view kRelayPhoneLinkPath = "/v1/relay/session";
inline constexpr std::string_view kRelayDesktopTicketPath = "/v1/relay/desktop/ticket";

inline constexpr std::string_view kCloudInvalidDevice = "Choose a valid Cloud account device.";
inline constexpr std::string_view kCloudRelayInvalidOrigin = "Cloud relay returned an invalid origin.";
inline constexpr std::string_view kCloudRelayInvalidSession = "Cloud relay returned an invalid pairing session.";

// Whether the id names a device of the account ("desktop:" or "phone:").
bool valid_cloud_device_id(std::string_view id);
// "/v1/account/devices/" and the id as one path segment: RFC 3986's segment
// characters (":" and "@" among them) kept, every other byte as %XX, so an
// id holding "/", "?" or "#" still names just that device.
std::string cloud_device_revoke_path(std::string_view id);

// The checks of a relay session reply: an https origin, a lifetime of 1 to
// 300 s, and for a phone link an https phone link on the relay's own origin
// (scheme, host and port), for a desktop ticket a ticket and no phone link.
// A phone link that passes gains the home-screen name (add_host_param).
Result<RelaySession> check_relay_session(RelaySession session, bool phone_link, std::string_view host_label);

// The link with ("host", label) appended to its query, the query written back
// form-encoded; unchanged when it is no URL or already names a host.
std::string add_host_param(std::string_view link, std::string_view label);

// The home-screen name when set and not blank, else the computer's name.
std::string phone_host_label(const std::optional<std::string>& home_name, std::string_view computer_name);

}  // namespace vessarin::cloud
