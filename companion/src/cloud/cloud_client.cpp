/*
 * Signs the desk in to the cloud account, refreshes and ends that session, and lists or revokes
 * the account's devices. Every request goes through call(), which reads the credential from the
 * secret store, checks the status and returns the body for a parser to turn into a record. A
 * finished sign-in stores the token first and the account file second, and signing out clears
 * both. The token and the file are kept apart: the token alone decides whether the desk counts as
 * signed in, while the file holds the account's details.
 */
#include "cloud/cloud_client.hpp"

#include <system_error>
#include <utility>

#include "app_start/vendor_service.hpp"
#include "cloud/cloud_relay.hpp"
#include "credentials/config_dirs.hpp"
#include "credentials/secret_store.hpp"
#include "platform/http_client.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::cloud {

namespace {

constexpr std::string_view kCloudSignInFirst = "Sign in to Vessarin Cloud first.";
constexpr std::string_view kCloudIncompleteSession = "Cloud sign-in returned an incomplete session.";
constexpr std::string_view kCloudNoAccount = "Cloud sign-in returned no account.";
constexpr std::string_view kCloudNoConfigDir = "no config directory";

// A failed outcome carries text and no state, so callers look at `kind` before they use `state`.
SessionOutcome cloud_failed(std::string text) {
  SessionOutcome out;
  out.kind = SessionOutcome::Kind::Failed;
  out.error = std::move(text);
  return out;
}

// Building the body as JSON escapes the value: a device name of a"b is sent as a\"b and cannot
// break the object.
std::string cloud_body_with(std::string_view key, std::string_view value) {
  Json body = Json::object();
  body[std::string(key)] = std::string(value);
  return json::dump_compact(body);
}

}  // namespace

// ca_file and clock keep their defaults, which stand for the system's certificates and time.
CloudClientOptions user_cloud_client_options(NoticeSink notices) {
  CloudClientOptions options;
  options.account_host = app_start::account_host();
  options.config_dir = credentials::app_config_dir();
  options.notices = std::move(notices);
  return options;
}

// A 503 with an empty body gives "Cloud request failed (503 Service Unavailable)." A body that is
// JSON but no object, such as a list, is treated the same way.
std::string cloud_error_message(long status, std::string_view body) {
  if (auto parsed = json::parse(body); parsed && parsed->is_object()) {
    if (const std::string* message = json::text_member(*parsed, "message")) return *message;
  }
  std::string_view reason = platform::http_reason_phrase(status);
  if (reason.empty()) reason = "<unknown status code>";
  return "Cloud request failed (" + std::to_string(status) + " " + std::string(reason) + ").";
}

CloudClient::CloudClient(credentials::SecretStore& secrets, CloudClientOptions options)
    : secrets_(secrets), opts_(std::move(options)) {}

bool CloudClient::signed_in() {
  const auto token = secrets_.get(kCloudRefreshSecret);
  return token && !token->empty();
}

// The credential is checked before the HTTP client is created, so a signed-out desk gets its error
// without touching the network. With `read_body` false, success is an empty string.
Result<std::string> CloudClient::call(std::string_view path, bool authenticated, std::optional<std::string> json_body,
                                      bool read_body, std::string_view method) {
  std::optional<std::string> token;
  if (authenticated) {
    token = secrets_.get(kCloudRefreshSecret);
    if (!token || token->empty()) return Error(ErrorKind::InvalidInput, std::string(kCloudSignInFirst));
  }
  auto client = platform::HttpClient::create();
  if (!client) return std::move(client).error();
  auto origin = app_start::account_origin(opts_.account_host);
  if (!origin) return std::move(origin).error();

  platform::HttpRequest request;
  request.method = std::string(method);
  request.url = *origin + std::string(path);
  // The HTTP layer writes no header anywhere; the credential stays in this
  // request and the token's own copy, which go when this call returns.
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  // Without a JSON body the request has no Content-Type either, as with the session refresh and
  // the revokes.
  if (json_body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(*json_body);
  }
  request.https_only = true;
  // A redirect is not followed, so the bearer header goes to the account origin only. A 3xx reply
  // then falls outside 200..299 and is reported as a failed request.
  request.follow_redirects = false;
  request.ca_file = opts_.ca_file;
  request.header_timeout_ms = kCloudRequestLimitMs;
  request.body_timeout_ms = kCloudRequestLimitMs;
  request.max_body_bytes = kCloudReplyCap;
  request.clock = opts_.clock;
  platform::HttpResponse response = client.value()->fetch(request);
  // The token's copies are dropped as soon as the fetch is over. The request itself stays, because
  // the error texts below still use it.
  token.reset();
  request.headers.clear();

  if (!response.outcome.head) {
    if (!response.outcome.ok()) return response.outcome.error(request);
    return Error(ErrorKind::Io, "no response from " + request.url);
  }
  // The status is judged before the body's own outcome, so a 401 whose body broke off is reported
  // as a 401 and not as a read error.
  const long status = response.outcome.head->status;
  if (status < 200 || status > 299) {
    // A body that did not arrive whole counts as no body.
    return Error(ErrorKind::Other, cloud_error_message(status, response.outcome.ok() ? response.body : ""));
  }
  // A caller that does not want the body is done once a 2xx head is in, even if the body then
  // failed to arrive.
  if (!read_body) return std::string();
  if (!response.outcome.ok()) return response.outcome.error(request);
  return std::move(response.body);
}

Result<std::vector<CloudDevice>> CloudClient::list_cloud_devices() {
  // The one call that is a GET; the others take the POST default.
  auto body = call(kCloudDevicesPath, true, std::nullopt, true, "GET");
  if (!body) return std::move(body).error();
  auto reply = parse_cloud_devices(*body);
  if (!reply) return std::move(reply).error();
  return std::move(reply->devices);
}

Result<std::string> CloudClient::revoke_cloud_device(std::string_view id) {
  // The id becomes part of the URL path, so its form is checked before the path is built.
  if (!valid_cloud_device_id(id)) return Error(ErrorKind::InvalidInput, std::string(kCloudInvalidDevice));
  auto done = call(cloud_device_revoke_path(id), true, std::nullopt, false);
  if (!done) return std::move(done).error();
  return std::string(id);
}

Result<RelaySession> CloudClient::fetch_relay_session(std::string_view path, bool phone_link,
                                                      std::string_view host_label) {
  auto body = call(path, true, std::nullopt, true);
  if (!body) return std::move(body).error();
  auto session = parse_relay_session(*body);
  if (!session) return std::move(session).error();
  // A session that parses is still not returned until this check has accepted it for the kind of
  // link that was asked for.
  return check_relay_session(std::move(*session), phone_link, host_label);
}

Result<DeviceAuthorization> CloudClient::start_device_sign_in(std::string_view device_name) {
  auto body = call("/v1/auth/device/start", false, cloud_body_with("device_name", device_name), true);
  if (!body) return std::move(body).error();
  return parse_device_authorization(*body);
}

// A request that fails, a reply that does not parse and a session that cannot be stored all end as
// Failed with their text. Only the service's own pending status keeps the sign-in waiting.
SessionOutcome CloudClient::poll_device_sign_in(std::string_view device_code) {
  auto body = call("/v1/auth/device/poll", false, cloud_body_with("device_code", device_code), true);
  if (!body) return cloud_failed(body.error().message);
  auto poll = parse_device_poll(*body);
  if (!poll) return cloud_failed(poll.error().message);
  // Pending is tested first, since such a reply need not carry a token or an account and would
  // otherwise count as incomplete.
  if (poll->status == kAuthorizationPending) return SessionOutcome{};
  if (poll->refresh_token.empty()) return cloud_failed(std::string(kCloudIncompleteSession));
  if (!poll->account) return cloud_failed(std::string(kCloudNoAccount));
  CloudState state{std::move(*poll->account)};
  // Both the token and the account are known to be present by now, so an incomplete reply leaves
  // nothing stored.
  const Status stored = store_cloud_session(poll->refresh_token, state);
  if (!stored) return cloud_failed(stored.error().message);
  SessionOutcome out;
  out.kind = SessionOutcome::Kind::SignedIn;
  out.state = std::move(state);
  return out;
}

Result<CloudState> CloudClient::refresh_cloud_session() {
  auto body = call("/v1/session/refresh", true, std::nullopt, true);
  if (!body) return std::move(body).error();
  auto session = parse_api_session(*body);
  if (!session) return std::move(session).error();
  CloudState state{std::move(session->account)};
  // If the file cannot be saved the caller gets that error, although the service did answer with
  // the account.
  const Status saved = save_cloud_state(state);
  if (!saved) return saved.error();
  return state;
}

Status CloudClient::sign_out_cloud() {
  if (!signed_in()) return {};
  Status result;
  // The revoke has to come before the secret is deleted, because call() reads the credential from
  // the store. Its error is held in `result` until the local cleanup is done.
  if (auto revoked = call("/v1/session/revoke", true, std::nullopt, false); !revoked) result = revoked.error();
  // The desk forgets the session whatever the service said: a revoke that
  // could not be made must not keep the operator signed in here.
  secrets_.delete_secret(kCloudRefreshSecret);
  if (auto path = cloud_state_path()) {
    // The error code keeps a failed removal from throwing, and a file that is already gone is no
    // error.
    std::error_code ec;
    stdfs::remove(*path, ec);
  }
  return result;
}

Status CloudClient::store_cloud_session(std::string_view refresh_token, const CloudState& state) {
  const Status stored = secrets_.set(kCloudRefreshSecret, refresh_token);
  if (!stored) return stored;
  return save_cloud_state(state);
}

Result<stdfs::path> CloudClient::cloud_state_path() const {
  if (!opts_.config_dir) return Error(ErrorKind::NotFound, std::string(kCloudNoConfigDir));
  return *opts_.config_dir / kCloudStateFileName;
}

void CloudClient::move_aside(const stdfs::path& path, const std::string& reason) {
  // The clock dates the moved file's name, so the system's is used when the options give none.
  const Clock& clock = opts_.clock ? *opts_.clock : system_clock();
  auto moved = fs::move_aside_corrupt(path, clock);
  if (!moved) {
    opts_.notices.notify(path.string() + " is damaged (" + reason + ") and could not be moved aside: " +
                         moved.error().message);
    return;
  }
  opts_.notices.notify(path.string() + " is damaged (" + reason + "); it was moved aside to " + moved->string() +
                       " and the cloud account must be signed in again.");
}

// A missing or unreadable old file goes straight to the write, and one that parses is simply
// replaced. Only text that was read but does not parse is moved aside.
Status CloudClient::save_cloud_state(const CloudState& state) {
  auto path = cloud_state_path();
  if (!path) return path.error();
  // A damaged file may still hold what the operator wants back: it is kept
  // beside the new one rather than written over.
  if (auto old = fs::read_file(*path); old) {
    if (auto parsed = parse_cloud_state(*old); !parsed) move_aside(*path, parsed.error().message);
  }
  fs::WriteOptions options;
  options.create_parents = true;
  // Read and write for the owner alone.
  options.mode = 0600;
  return fs::write_file_atomic(*path, write_cloud_state(state), options);
}

std::optional<CloudState> CloudClient::load_cloud_state() {
  auto path = cloud_state_path();
  if (!path) return std::nullopt;
  auto text = fs::read_file(*path);
  if (!text) return std::nullopt;
  auto state = parse_cloud_state(*text);
  if (!state) {
    // Once the damaged file has been moved, the next load finds none and returns nothing without a
    // second notice.
    move_aside(*path, state.error().message);
    return std::nullopt;
  }
  return std::move(*state);
}

}  // namespace vessarin::cloud
