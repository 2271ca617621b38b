/*
 * Decides whether the Host and Origin of a request name this server, by splitting each into a
 * lower-case name and an optional port and comparing both with the rules. Parsing and number
 * reading are shared by the two checks, and the combined check runs Host first, then Origin. No
 * state is kept between calls, and a malformed value is refused.
 */
#include "platform/loopback_names.hpp"

#include <charconv>

#include "util/text.hpp"

namespace vessarin::platform {
namespace {

bool visible_ascii(std::string_view value) {
  if (value.empty()) return false;
  for (unsigned char c : value) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// The written port, read as the rules need it: a server bound to one port
// compares numbers, one that takes any loopback port only needs digits.
// False when the port cannot be read so.
bool read_port(const Authority& a, const LoopbackNameRules& rules, std::optional<std::uint16_t>& out) {
  if (!a.port) return true;
  out = port_number(*a.port);
  // Digits that give no number pass only when no port is bound: "localhost:99999" fails with
  // rules.port 8080, but without one returns true and leaves `out` empty.
  return out || !rules.port;
}

}  // namespace

// A Host without a port never gets the scheme's default here: with rules.port 80, plain
// "localhost" is ForeignHost, while "localhost:80" is Allowed.
NameVerdict check_loopback_host(std::string_view value, const LoopbackNameRules& rules) {
  if (!visible_ascii(value)) return NameVerdict::UnreadableHost;
  const std::optional<Authority> a = parse_authority(value);
  std::optional<std::uint16_t> port;
  if (!a || !read_port(*a, rules, port)) return NameVerdict::UnreadableHost;
  // A loopback name must carry the bound port; the public name may leave
  // its port to the scheme.
  if (is_loopback_name(a->name) && (!rules.port || (port && *port == *rules.port))) return NameVerdict::Allowed;
  const std::optional<PublicName>& pub = rules.public_name;
  // Testing a->port rather than `port` keeps a written but out-of-range port from counting as an
  // absent one.
  if (pub && a->name == pub->host && (!a->port || (port && *port == pub->port))) return NameVerdict::Allowed;
  return NameVerdict::ForeignHost;
}

// An opaque origin such as "null" has no "://" and is refused.
bool loopback_origin_allowed(std::string_view origin, const LoopbackNameRules& rules) {
  const std::size_t sep = origin.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string scheme = text::to_lower_ascii(origin.substr(0, sep));
  const std::string_view authority = origin.substr(sep + 3);
  if (!visible_ascii(authority) || authority.find('/') != std::string_view::npos) return false;
  const std::optional<Authority> a = parse_authority(authority);
  std::optional<std::uint16_t> port;
  if (!a || !read_port(*a, rules, port)) return false;
  if (!a->port) port = default_port(scheme);
  if (scheme == "http" && is_loopback_name(a->name) && (!rules.port || port == rules.port)) return true;
  const std::optional<PublicName>& pub = rules.public_name;
  return pub && scheme == pub->scheme && a->name == pub->host && port == pub->port;
}

std::optional<Authority> parse_authority(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Authority out;
  std::string_view rest;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.name = text::to_lower_ascii(text.substr(0, close + 1));
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    // Without a colon the count is npos and the whole text is the name. A bare "::1" gives an
    // empty name and is refused below, so IPv6 needs its brackets.
    out.name = text::to_lower_ascii(text.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (out.name.empty()) return std::nullopt;
  if (!rest.empty()) {
    // A colon with nothing after it is malformed too, since all_digits refuses empty text.
    if (rest.front() != ':' || !all_digits(rest.substr(1))) return std::nullopt;
    out.port = std::string(rest.substr(1));
  }
  return out;
}

std::optional<std::uint16_t> port_number(std::string_view digits) {
  // Five digits reach at most 99999, which fits `v` before the range test; leading zeros count, so
  // "00080" is 80 but "000080" is none.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned v = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc{} || ptr != digits.data() + digits.size() || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

bool is_loopback_name(std::string_view name) { return name == "127.0.0.1" || name == "localhost" || name == "[::1]"; }

NameVerdict check_loopback_names(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                                 const LoopbackNameRules& rules) {
  if (!host) return NameVerdict::UnreadableHost;
  if (const NameVerdict verdict = check_loopback_host(*host, rules); verdict != NameVerdict::Allowed) return verdict;
  if (origin && !loopback_origin_allowed(*origin, rules)) return NameVerdict::ForeignOrigin;
  return NameVerdict::Allowed;
}

}  // namespace vessarin::platform
