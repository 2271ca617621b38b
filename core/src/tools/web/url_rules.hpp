// What a WebFetch URL must be before anything is sent: an absolute https URL
// without credentials, naming a public host whose every address passes the
// address policy. The addresses checked here are the only ones the fetch
// later connects to, so a second (possibly different) name lookup never
// decides where the request goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/web/address_policy.hpp"
#include "util/result.hpp"

namespace vessarin::tools::web {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string user;
  std::string password;
  std::string host;  // as written (IPv6 literals keep their brackets)
  std::optional<std::uint16_t> port;
  std::string path;
  std::string query;  // without "?"
};

// Parses an absolute URL; the error text is the parser's reason.
Result<ParsedUrl> parse_url(std::string_view text);

// The name-value pairs of a form-encoded query, in order ("+" is a space,
// %XX decoded; a malformed escape stays as written).
std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query);
// Form encoding of one value: ASCII letters, digits and "*-._" kept, space as
// "+", every other byte as %XX.
std::string form_encode(std::string_view value);

struct CheckedUrl {
  std::string url;
  std::string host;  // lower case, without IPv6 brackets
  std::uint16_t port = 443;
  std::vector<IpAddress> addresses;  // every answer, all allowed by the policy
};

struct FetchPolicy {
  HostResolver resolve;  // empty = system_resolve
  AddressPolicy blocked;  // empty = is_blocked_address
};

// The checks in order; the error text is the refusal the model sees.
Result<CheckedUrl> check_fetch_url(std::string_view url, const FetchPolicy& policy);

}  // namespace vessarin::tools::web
