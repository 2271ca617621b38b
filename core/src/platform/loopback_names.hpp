// Which names a request to a loopback server may use. The port is open to
// every local program and, through a name a web page controls (DNS
// rebinding) or a post from its own origin, to the web: so before a route
// runs, the `Host` must be a loopback name (127.0.0.1, localhost or [::1], in
// any letter case) or the server's one public name, and an `Origin`, when
// sent, an http origin on a loopback name or the public origin. Each server
// turns the verdict into its own refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::platform {

// "name", "name:port", "[v6]" or "[v6]:port" as a guard compares it: the name
// in lower case (an IPv6 literal with its brackets), the port's digits when
// written.
struct Authority {
  std::string name;
  std::optional<std::string> port;
};

// None when malformed: no name, an unclosed bracket, or anything but
// ":digits" after the name.
std::optional<Authority> parse_authority(std::string_view text);
// The port digits as a number; none past 5 digits or 65535.
std::optional<std::uint16_t> port_number(std::string_view digits);
bool is_loopback_name(std::string_view lower_case_name);

// A name the server also answers to (a forwarding front's): its scheme, host
// in lower case and port.
struct PublicName {
  std::string scheme;
  std::string host;
  std::uint16_t port = 443;
};

struct LoopbackNameRules {
  // The port a loopback name must carry (the bound one); none: any port, or
  // none written, passes, and a port need only be digits.
  std::optional<std::uint16_t> port;
  std::optional<PublicName> public_name;
};

enum class NameVerdict {
  Allowed,
  // Absent, a byte outside visible ASCII, or malformed.
  UnreadableHost,
  ForeignHost,
  ForeignOrigin,
};

// A `Host` value: Allowed, UnreadableHost or ForeignHost.
NameVerdict check_loopback_host(std::string_view host, const LoopbackNameRules& rules);
// An `Origin` value.
bool loopback_origin_allowed(std::string_view origin, const LoopbackNameRules& rules);
// The `Host` and the `Origin` (none when the request sent none), checked in
// that order.
NameVerdict check_loopback_names(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                                 const LoopbackNameRules& rules);

}  // namespace vessarin::platform
