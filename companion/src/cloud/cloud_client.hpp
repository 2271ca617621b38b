// The cloud account client: the device-code sign-in, the session refresh and
// the sign-out against the vendor's account service, and where the result is
// kept. Every operation blocks for its network and file work, so callers run
// it on a job thread of their own; none touches the window's state.
//
// The refresh token is the account's credential. It lives only in the secret
// store under "cloud:refresh", travels only as the bearer header of this
// client's requests, and is never part of a returned text, a notice or
// cloud-account.json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_records.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::credentials {
class SecretStore;
}

namespace vessarin::cloud {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kCloudRefreshSecret = "cloud:refresh";
inline constexpr std::string_view kCloudStateFileName = "cloud-account.json";

// Each request may take this long until its reply's head, and its body as
// long again.
inline constexpr std::int64_t kCloudRequestLimitMs = 15'000;
// A reply body beyond this is refused rather than held in memory.
inline constexpr std::size_t kCloudReplyCap = 1024 * 1024;

// Where the account service is and what the client may use.
struct CloudClientOptions {
  // The account host (app_start::account_host(): a host, host:port or an
  // https origin); anything but https is refused before a request is made.
  std::string account_host;
  std::string ca_file;  // empty: the system's certificate store
  // The per-user configuration folder cloud-account.json lives in; none when
  // the platform names none.
  std::optional<stdfs::path> config_dir;
  // Told when a damaged cloud-account.json is moved aside.
  NoticeSink notices = NoticeSink::standard_error();
  // The time the request limits are kept on and moved-aside files are named
  // by; null: the system's.
  const Clock* clock = nullptr;
};

// The operator's own: the configured account host (its test override
// included), the system's certificate store and the per-user configuration
// folder.
CloudClientOptions user_cloud_client_options(NoticeSink notices);

// The outcome of one poll of a pending sign-in.
struct SessionOutcome {
  enum class Kind { Pending, SignedIn, Failed };
  Kind kind = Kind::Pending;
  std::optional<CloudState> state;  // SignedIn: what was saved
  std::string error;                // Failed: the plain text
};

// The error text of a reply whose status is outside 200..299: the "message"
// of a JSON object body when it is a string, else "Cloud request failed
// ({status} {reason})." ("<unknown status code>" for a status without a
// standard reason phrase). `body` is empty when it could not be read.
std::string cloud_error_message(long status, std::string_view body);

class CloudClient {
 public:
  // `secrets` must outlive the client; it is safe to share between threads.
  CloudClient(credentials::SecretStore& secrets, CloudClientOptions options);

  // POST /v1/auth/device/start with {"device_name": name}.
  Result<DeviceAuthorization> start_device_sign_in(std::string_view device_name);
  // POST /v1/auth/device/poll with {"device_code": code}; a finished sign-in
  // is stored (store_cloud_session) before it is reported.
  SessionOutcome poll_device_sign_in(std::string_view device_code);
  // POST /v1/session/refresh with the bearer credential; saves and returns
  // the account as the service now knows it. The stored token stays as is.
  Result<CloudState> refresh_cloud_session();
  // POST /v1/session/revoke when a credential is stored (none: success, no
  // request); afterwards the secret and cloud-account.json are removed
  // whatever the service answered. The failure, if any, is the revoke's.
  Status sign_out_cloud();

  // Stores the token first; when that fails nothing is saved and its text is
  // the error. Then saves the state.
  Status store_cloud_session(std::string_view refresh_token, const CloudState& state);
  // config_dir / "cloud-account.json"; "no config directory" without one.
  Result<stdfs::path> cloud_state_path() const;
  // Writes the state atomically (mode 0600), its folder created as needed.
  // A file already there that is not a readable state is moved aside (the
  // operator is told) rather than replaced.
  Status save_cloud_state(const CloudState& state);
  // The saved state; none when the file is missing or unreadable. A file
  // that does not parse is moved aside and the operator told.
  std::optional<CloudState> load_cloud_state();

  // True when a non-empty credential is stored: the desk counts as signed in.
  bool signed_in();

  // GET /v1/account/devices: the account's devices in the service's order.
  Result<std::vector<CloudDevice>> list_cloud_devices();
  // POST /v1/account/devices/{id}: the id, once the service confirmed. An id
  // of another form fails "Choose a valid Cloud account device." before any
  // secret is read or request made.
  Result<std::string> revoke_cloud_device(std::string_view id);
  // POST `path` (kRelayPhoneLinkPath or kRelayDesktopTicketPath): the relay
  // session, checked (cloud_relay.hpp); a phone link carries `host_label`.
  Result<RelaySession> fetch_relay_session(std::string_view path, bool phone_link, std::string_view host_label);

 private:
  // The request procedure: the credential (when `authenticated`), the URL on
  // the service's origin, the POST with its JSON body, and the reply's body
  // when `read_body`; every failure as its plain text.
  Result<std::string> call(std::string_view path, bool authenticated, std::optional<std::string> json_body,
                           bool read_body, std::string_view method = "POST");
  void move_aside(const stdfs::path& path, const std::string& reason);

  credentials::SecretStore& secrets_;
  CloudClientOptions opts_;
};

}  // namespace vessarin::cloud
