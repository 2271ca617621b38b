// The records the cloud account service and the desk exchange: the signed-in
// account, what cloud-account.json holds, and the replies of the device
// sign-in and the session refresh.
//
// Replies are read strictly: keys the desk does not know are skipped, a known
// key given twice or missing when required is refused, every value must be of
// its declared kind, and an object may also arrive as an array of its values
// in field order. The refresh token is a field of DevicePoll only; nothing
// here ever writes it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::cloud {

// The account this desk is signed in to; all three texts are required.
struct CloudAccount {
  std::string id;
  std::string email;
  std::string name;
  bool operator==(const CloudAccount&) const = default;
};

// The content of cloud-account.json.
struct CloudState {
  CloudAccount account;
  bool operator==(const CloudState&) const = default;
};

// The reply of the sign-in start; every field required.
struct DeviceAuthorization {
  std::string device_code;       // what the desk polls with
  std::string user_code;         // what the operator confirms in the browser
  std::string verification_uri;  // where the operator confirms it
  std::uint64_t expires_in = 0;  // seconds
  std::uint64_t interval = 0;    // seconds between polls the service asks for
  bool operator==(const DeviceAuthorization&) const = default;
};

// The reply of one poll; every field may be absent.
struct DevicePoll {
  std::string status;         // "authorization_pending" until the operator confirms
  std::string refresh_token;  // the long-lived credential, once confirmed
  std::optional<CloudAccount> account;
};

// The reply of the session refresh.
struct ApiSession {
  CloudAccount account;
};

// The status a poll answers with while the operator has not confirmed yet.
inline constexpr std::string_view kAuthorizationPending = "authorization_pending";

// Each reads one reply body; a failure is the reader's message with the
// line and column where the fault stands (InvalidData).
Result<DeviceAuthorization> parse_device_authorization(std::string_view body);
Result<DevicePoll> parse_device_poll(std::string_view body);
Result<ApiSession> parse_api_session(std::string_view body);
Result<CloudState> parse_cloud_state(std::string_view text);

// cloud-account.json's text: {"account": {"id", "email", "name"}}, indented
// by two spaces.
std::string write_cloud_state(const CloudState& state);

// A relay session from the cloud service: the managed relay the desk dials
// and, for a phone link request, the link a phone enrols with. The tickets
// live in memory only.
struct RelaySession {
  std::string relay_origin;
  std::string desktop_ticket;
  std::string phone_url;
  std::uint64_t expires_in = 0;  // seconds
  bool operator==(const RelaySession&) const = default;
};

// One device of the account: a desktop ("desktop:..." id) or a phone
// ("phone:..." id, kind "phone"). Times are Unix seconds.
struct CloudDevice {
  std::string id;
  std::string kind;  // "phone", or anything else for a desktop
  std::string label;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;
  bool current = false;                    // this very desktop
  std::optional<std::int64_t> last_seen_at;  // none: never seen
  bool operator==(const CloudDevice&) const = default;
};

// The device list's reply: {"devices": [...]}, the key required; each device
// as CloudDevice ("createdAt", "expiresAt", "current" optional, "lastSeenAt"
// optional or null).
struct CloudDevicesResponse {
  std::vector<CloudDevice> devices;
};
Result<CloudDevicesResponse> parse_cloud_devices(std::string_view body);

// A relay session reply: "relay_origin" and "expires_in" required,
// "desktop_ticket" and "phone_url" empty when absent. Not yet checked.
Result<RelaySession> parse_relay_session(std::string_view body);

}  // namespace vessarin::cloud
