// Which network addresses the web tools may connect to, and the name
// resolver they use. Both are injectable so tests can let a loopback server
// stand in for a public host; production uses `is_blocked_address` and the
// system resolver.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::tools::web {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

  static IpAddress v4_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // An IPv4 dotted quad or an IPv6 text (no brackets); nothing otherwise.
  static std::optional<IpAddress> parse(std::string_view text);
  std::string to_string() const;  // the usual text form
  bool operator==(const IpAddress&) const = default;
};

// True for every address a web fetch must never reach: IPv4 this-network,
// private, carrier-grade NAT, loopback, link-local, documentation,
// benchmarking, multicast and reserved (with broadcast); IPv6 unspecified,
// loopback, IPv4-compatible and IPv4-mapped, NAT64, 6to4, unique-local,
// link-local, site-local and multicast.
bool is_blocked_address(const IpAddress& address);

// true = blocked.
using AddressPolicy = std::function<bool(const IpAddress&)>;

// Resolves a host (an IP literal resolves to itself) to its addresses in the
// resolver's order. The error text is the resolver's description.
using HostResolver = std::function<Result<std::vector<IpAddress>>(const std::string& host, std::uint16_t port)>;

// The system resolver (getaddrinfo).
Result<std::vector<IpAddress>> system_resolve(const std::string& host, std::uint16_t port);

}  // namespace vessarin::tools::web
