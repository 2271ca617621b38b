// The device-code sign-in of services that announce one: ask the device
// server for a code, open its approval page in the operator's browser, and
// poll until a token is issued, the operator refuses, the code expires or
// the sign-in is cancelled. The exchange is the service's own: small JSON
// bodies, no client identifier, no grant type. Blocks the calling worker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/mcp_oauth/sign_in_result.hpp"
#include "credentials/browser_opener.hpp"
#include "platform/http_client.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::agent::mcp_oauth {

inline constexpr std::string_view kSignInCancelledText = "Sign-in cancelled.";
inline constexpr std::int64_t kDeviceMinimumLifetimeS = 60;
inline constexpr std::uint64_t kDeviceMaximumIntervalS = 10;

// "Device sign-in timed out. Approve the request at {page} and Connect
// again."
std::string device_timeout_text(std::string_view page);
// The poll interval after a slow_down: grows by 2, to at most 10.
std::uint64_t slowed_down_interval(std::uint64_t interval);
// The first poll interval of an `interval` reply: 0 means 1, at most 10.
std::uint64_t first_poll_interval(std::uint64_t interval);

// What the sign-in waits on and opens the page with.
struct DeviceSignInSetup {
  const Clock* clock = nullptr;  // null: the system clock
  credentials::BrowserOpener open_browser;
};

// `base` is the device server's address (trailing "/" removed before
// "/authorize" and "/token" are added); `url` the MCP server's. Every
// failure is one line (see the .cpp); the page and the server must be https
// or http to this computer ("{}: not an https address").
Result<McpSignInResult> device_sign_in(platform::HttpClient& client, std::string_view base, std::string_view url,
                                       const CancelFlag& cancel, const DeviceSignInSetup& setup);

}  // namespace vessarin::agent::mcp_oauth
