// The documents of MCP OAuth and their strict readers: the MCP server's
// protected-resource metadata (with the hint block of the one device-code
// service we know by name, whose keys are that service's wire format), the
// authorization server's RFC 8414 metadata, the dynamic client registration
// reply and the device authorization reply. Each reader refuses a key given
// twice, a required key missing or null and a value of the wrong JSON type;
// an optional key given as null counts as absent (except the hints'
// `options`, which must then be an array). Keys not listed are skipped.
//
// Also here: the origin of an MCP URL, and the one test every address a
// peer hands us must pass before anything is opened or sent to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::agent::mcp_oauth {

struct HiggsfieldAuthOption {
  std::optional<std::string> flow;
  std::optional<std::string> authorization_server;
};

struct HiggsfieldAuthHints {
  std::vector<HiggsfieldAuthOption> options;
};

struct ProtectedResourceDoc {
  std::optional<std::string> resource;
  std::optional<std::vector<std::string>> authorization_servers;
  std::optional<std::vector<std::string>> scopes_supported;
  std::optional<HiggsfieldAuthHints> higgsfield_auth_hints;
};

struct AuthServerDoc {
  std::optional<std::string> authorization_endpoint;
  std::optional<std::string> token_endpoint;
  std::optional<std::string> registration_endpoint;
  std::optional<std::vector<std::string>> scopes_supported;
  std::optional<std::vector<std::string>> code_challenge_methods_supported;
};

// What discovery resolved; in memory only.
struct AuthServerEndpoints {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string scope;  // blank-separated; may be empty
  std::optional<std::string> registration_endpoint;
  bool operator==(const AuthServerEndpoints&) const = default;
};

struct ClientRegistration {
  std::string client_id;
  std::optional<std::string> client_secret;
};

struct DeviceAuthStart {
  std::string device_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

Result<ProtectedResourceDoc> read_protected_resource_doc(std::string_view text);
Result<AuthServerDoc> read_auth_server_doc(std::string_view text);
Result<ClientRegistration> read_client_registration(std::string_view text);
Result<DeviceAuthStart> read_device_auth_start(std::string_view text);

// "{scheme}://{host}[:{port}]" of the trimmed URL, the port only when it is
// not the scheme's default. Errors: "bad MCP url: {why}", "MCP url has no
// host".
Result<std::string> mcp_url_origin(std::string_view url);

// The path of the trimmed URL ("" for none or "/"), without a trailing "/".
std::string url_path_without_slash(std::string_view url);

// Whether a peer-given address may be opened or sent a code or token: https,
// or http to this computer. Nothing else (no javascript:, file:, plain http
// to another host).
bool is_safe_oauth_address(std::string_view url);
// As is_safe_oauth_address, failing with "{url}: not an https address".
Status check_oauth_address(std::string_view url);

// The scope to request from an authorization server's `scopes_supported`:
// the trimmed non-empty entries in order, "offline_access" appended when
// "openid" is there and it is not, joined with single spaces.
std::string scope_from_supported(const std::vector<std::string>& supported);
// The trimmed non-empty entries joined with single spaces, nothing added.
std::string join_scopes(const std::vector<std::string>& scopes);

}  // namespace vessarin::agent::mcp_oauth
