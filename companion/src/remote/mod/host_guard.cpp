/*
 * Decides whether a request's Host and Origin headers name this server, either by a loopback name
 * with the bound port or by the configured public URL. check_request_names refuses in a fixed
 * order: 400 for a missing or malformed Host, 421 for a Host that is not ours, 403 for an Origin
 * that does not fit. An empty result lets the request go on. Both headers go through one host
 * parser, and the public URL is parsed anew on each call, so nothing is cached between requests.
 */
#include "remote/mod/host_guard.hpp"

#include <charconv>

#include "tools/web/url_rules.hpp"
#include "util/text.hpp"

namespace vessarin::remote::mod {
namespace {

// A host and port as the server compares them: the name in lower case (an
// IPv6 literal with its brackets), the port the scheme's default when none
// was written.
struct NamedPort {
  std::string host;
  // Left empty by the parser when none was written; host_allowed and origin_allowed each treat
  // that case in their own way.
  std::optional<std::uint16_t> port;
};

bool visible_ascii(std::string_view value) {
  if (value.empty()) return false;
  // Read as unsigned so that bytes from 0x80 up compare as large numbers and are refused, along
  // with spaces and control characters.
  for (unsigned char c : value) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  // Five digits are enough for 65535, and "99999" still fits in `v`, so the range test below can
  // refuse it. Text left after the number, as in "80x", is refused there too.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned v = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc{} || ptr != digits.data() + digits.size() || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// "name", "name:port", "[v6]" or "[v6]:port"; none when malformed.
std::optional<NamedPort> parse_host_header(std::string_view value) {
  NamedPort out;
  std::string_view rest;
  // front() needs a non-empty value; both callers run visible_ascii first, which refuses an empty
  // one.
  if (value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = text::to_lower_ascii(value.substr(0, close + 1));
    rest = value.substr(close + 1);
  } else {
    // The first colon ends the name, so an IPv6 address without brackets fails: "fe80::1" leaves
    // ":1" as the port, and "::1" leaves an empty name.
    const std::size_t colon = value.find(':');
    out.host = text::to_lower_ascii(value.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
  }
  if (out.host.empty()) return std::nullopt;
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    out.port = parse_port(rest.substr(1));
    if (!out.port) return std::nullopt;
  }
  return out;
}

std::uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// The public URL's scheme, host and port; a bare host name counts as an
// https address, which is what Tailscale gives.
struct PublicName {
  std::string scheme;
  std::string host;
  std::uint16_t port = 443;
};

std::optional<PublicName> parse_public_url(std::string_view url) {
  url = text::trim(url);
  if (url.empty()) return std::nullopt;
  auto parsed = tools::web::parse_url(url);
  if (!parsed || parsed->host.empty()) parsed = tools::web::parse_url("https://" + std::string(url));
  if (!parsed || parsed->host.empty()) return std::nullopt;
  if (parsed->scheme != "https" && parsed->scheme != "http") return std::nullopt;
  PublicName out;
  out.scheme = parsed->scheme;
  out.host = text::to_lower_ascii(parsed->host);
  out.port = parsed->port.value_or(default_port(out.scheme));
  return out;
}

bool is_loopback_name(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

bool host_allowed(const NamedPort& host, std::uint16_t bound_port, const std::optional<PublicName>& pub) {
  // An empty port never equals a number, so a loopback Host must write it: bound to 8080,
  // "localhost:8080" passes here and "localhost" does not.
  if (is_loopback_name(host.host) && host.port == bound_port) return true;
  if (!pub || host.host != pub->host) return false;
  // The public name may come without a port, whichever port the public URL has; a written port
  // must be equal to it.
  return !host.port || *host.port == pub->port;
}

bool origin_allowed(std::string_view origin, std::uint16_t bound_port, const std::optional<PublicName>& pub) {
  const std::size_t sep = origin.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string scheme = text::to_lower_ascii(origin.substr(0, sep));
  const std::string_view authority = origin.substr(sep + 3);
  // An origin ends after its host and port, so a slash here means a path or a trailing "/" and is
  // refused. The value "null" has already failed for want of "://".
  if (authority.empty() || !visible_ascii(authority) || authority.find('/') != std::string_view::npos) return false;
  const std::optional<NamedPort> named = parse_host_header(authority);
  if (!named) return false;
  const std::uint16_t port = named->port.value_or(default_port(scheme));
  if (scheme == "http" && is_loopback_name(named->host) && port == bound_port) return true;
  return pub && scheme == pub->scheme && named->host == pub->host && port == pub->port;
}

}  // namespace

void PublicUrlSlot::set(std::string url) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
}

std::string PublicUrlSlot::get() const {
  std::lock_guard lock(mu_);
  return url_;
}

std::optional<HttpResponse> check_request_names(const HttpRequest& request, std::uint16_t bound_port,
                                                std::string_view public_url) {
  const std::optional<std::string_view> host_value = request.header("Host");
  if (!host_value || !visible_ascii(*host_value)) return empty_response(400);
  const std::optional<NamedPort> host = parse_host_header(*host_value);
  if (!host) return empty_response(400);
  const std::optional<PublicName> pub = parse_public_url(public_url);
  if (!host_allowed(*host, bound_port, pub)) return text_response(421, std::string(kUnknownHostMessage));
  // A request without an Origin header is judged by its Host alone.
  if (const std::optional<std::string_view> origin = request.header("Origin")) {
    if (!origin_allowed(*origin, bound_port, pub)) return empty_response(403);
  }
  return std::nullopt;
}

}  // namespace vessarin::remote::mod
