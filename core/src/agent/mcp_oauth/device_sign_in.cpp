#include "agent/mcp_oauth/device_sign_in.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_oauth/oauth_documents.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

std::string device_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

platform::HttpRequest device_post(const std::string& url, std::string body, const CancelFlag& cancel) {
  platform::HttpRequest request = mcp_client::mcp_auth_request("POST", url, &cancel);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  return request;
}

Error sign_in_cancelled() { return Error(ErrorKind::Cancelled, std::string(kSignInCancelledText)); }

// A poll answer that ends the sign-in: the operator refused, the code
// expired or the grant went bad.
bool is_final_device_error(const mcp_client::TokenResponse& reply) {
  const std::string both =
      text::to_lower_ascii(reply.error.value_or("") + " " + reply.error_description.value_or(""));
  for (std::string_view word : {"access_denied", "expired_token", "invalid_grant"}) {
    if (both.find(word) != std::string::npos) return true;
  }
  return false;
}

bool is_slow_down(const mcp_client::TokenResponse& reply) {
  const std::string both =
      text::to_lower_ascii(reply.error.value_or("") + " " + reply.error_description.value_or(""));
  return both.find("slow_down") != std::string::npos;
}

}  // namespace

std::string device_timeout_text(std::string_view page) {
  return "Device sign-in timed out. Approve the request at " + std::string(page) + " and Connect again.";
}

std::uint64_t slowed_down_interval(std::uint64_t interval) { return std::min<std::uint64_t>(interval, 8) + 2; }

std::uint64_t first_poll_interval(std::uint64_t interval) {
  return interval == 0 ? 1 : std::min(interval, kDeviceMaximumIntervalS);
}

Result<McpSignInResult> device_sign_in(platform::HttpClient& client, std::string_view base, std::string_view url,
                                       const CancelFlag& cancel, const DeviceSignInSetup& setup) {
  const Clock& clock = setup.clock != nullptr ? *setup.clock : system_clock();
  const std::string server = device_base(base);
  const std::string authorize_url = server + "/authorize";
  const std::string token_url = server + "/token";
  if (Status safe = check_oauth_address(authorize_url); !safe) return std::move(safe).error();

  platform::HttpRequest start_request = device_post(authorize_url, "{}", cancel);
  platform::HttpResponse started = client.fetch(start_request);
  if (started.outcome.end == platform::HttpEnd::Cancelled) return sign_in_cancelled();
  if (!started.outcome.head) {
    return Error(ErrorKind::Io, "device authorize: " + started.outcome.error(start_request).message);
  }
  // The body is read before the status is looked at.
  if (!started.outcome.ok()) {
    return Error(ErrorKind::InvalidData, "device authorize JSON: " + started.outcome.error(start_request).message);
  }
  auto start = read_device_auth_start(started.body);
  if (!start) return Error(ErrorKind::InvalidData, "device authorize JSON: " + start.error().message);
  if (!started.outcome.head->success()) {
    return Error(ErrorKind::Other, "device authorize HTTP " + std::to_string(started.status()));
  }
  if (text::trim(start->device_code).empty() || text::trim(start->verification_uri).empty()) {
    return Error(ErrorKind::InvalidData, "device authorize returned no verification URL");
  }
  // The page comes from the peer: only a web address is handed to the
  // browser (never javascript:, file: or plain http to another host).
  if (Status safe = check_oauth_address(start->verification_uri); !safe) return std::move(safe).error();
  if (Status opened = setup.open_browser(start->verification_uri); !opened) {
    return Error(ErrorKind::Other, "Could not open browser: " + opened.error().message);
  }

  const std::int64_t lifetime_s =
      std::max<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(start->expires_in, 1u << 30)),
                             kDeviceMinimumLifetimeS);
  const std::int64_t deadline = clock.monotonic_ms() + lifetime_s * 1000;
  std::uint64_t interval = first_poll_interval(start->interval);
  const std::string poll_body = json::dump_compact(Json{{"device_code", start->device_code}});
  while (true) {
    if (cancel.is_cancelled()) return sign_in_cancelled();
    if (clock.monotonic_ms() >= deadline) {
      return Error(ErrorKind::TimedOut, device_timeout_text(text::trim(start->verification_uri)));
    }
    if (!sleep_unless_cancelled(cancel, static_cast<std::int64_t>(interval) * 1000, clock)) {
      return sign_in_cancelled();
    }
    platform::HttpRequest poll_request = device_post(token_url, poll_body, cancel);
    platform::HttpResponse polled = client.fetch(poll_request);
    if (polled.outcome.end == platform::HttpEnd::Cancelled) return sign_in_cancelled();
    if (!polled.outcome.head) {
      return Error(ErrorKind::Io, "device token: " + polled.outcome.error(poll_request).message);
    }
    if (!polled.outcome.ok()) {
      return Error(ErrorKind::InvalidData, "device token JSON: " + polled.outcome.error(poll_request).message);
    }
    // Whatever the status: the service answers a pending poll with an error
    // status and a JSON body.
    auto reply = mcp_client::read_token_response(polled.body);
    if (!reply) return Error(ErrorKind::InvalidData, "device token JSON: " + reply.error().message);
    if (std::optional<std::string> token = mcp_client::pick_access_token(*reply)) {
      McpSignInResult out;
      out.access_token = std::move(*token);
      out.token_endpoint = token_url;
      out.resource = std::string(text::trim(url));
      out.device_flow = true;
      return out;
    }
    if (is_final_device_error(*reply)) {
      return Error(ErrorKind::PermissionDenied, reply->error_description ? *reply->error_description
                                                                         : reply->error.value_or(""));
    }
    if (is_slow_down(*reply)) interval = slowed_down_interval(interval);
  }
}

}  // namespace vessarin::agent::mcp_oauth
