/*
 * Takes URLs apart, encodes and decodes form values, and decides whether a URL may be fetched.
 * check_fetch_url parses first, then tests scheme, credentials and host name, and only then
 * resolves the host and tests the addresses. The first failing step returns its error, so a URL
 * refused on its text causes no name lookup. On success the resolved addresses are handed back
 * with the URL for the caller to connect to.
 */
#include "tools/web/url_rules.hpp"

#include <charconv>
#include <memory>

#include "platform/http_client.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::tools::web {
namespace {

// An absent part and an empty one both come back as "", so the callers below cannot tell them
// apart.
std::string get_part(const platform::ParsedUrl& u, platform::UrlPart part) { return u.part(part).value_or(""); }

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
  auto parsed = platform::ParsedUrl::parse(text, true);
  if (!parsed) return Error(parsed.error().message);
  const platform::ParsedUrl& u = *parsed;
  ParsedUrl p;
  p.scheme = text::to_lower_ascii(get_part(u, platform::UrlPart::Scheme));
  p.user = get_part(u, platform::UrlPart::User);
  p.password = get_part(u, platform::UrlPart::Password);
  p.host = get_part(u, platform::UrlPart::Host);
  const std::string port = get_part(u, platform::UrlPart::Port);
  if (!port.empty()) {
    unsigned v = 0;
    const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
    // The end pointer must reach the end of the text, or "80x" would pass as 80. The range test
    // has to come before the cast, which would turn 70000 into 4464.
    if (ec != std::errc{} || ptr != port.data() + port.size() || v > 65535) return Error("invalid port number");
    p.port = static_cast<std::uint16_t>(v);
  }
  p.path = get_part(u, platform::UrlPart::Path);
  p.query = get_part(u, platform::UrlPart::Query);
  return p;
}

std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // The pair is cut out before decoding, so an encoded "%26" or "%3D" stays part of a name or
  // value. "a=1&&b" gives (a, 1) and (b, empty), and "a=b=c" splits at the first '=' into a and
  // "b=c".
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view pair = query.substr(start, amp - start);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(text::lossy_utf8(encoding::form_decode(pair)), "");
      } else {
        out.emplace_back(text::lossy_utf8(encoding::form_decode(pair.substr(0, eq))),
                         text::lossy_utf8(encoding::form_decode(pair.substr(eq + 1))));
      }
    }
    start = amp + 1;
  }
  return out;
}

std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 when shifted; the two bytes
  // of U+00E9 become "%C3%A9".
  for (unsigned char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Result<CheckedUrl> check_fetch_url(std::string_view url, const FetchPolicy& policy) {
  auto parsed = parse_url(url);
  if (!parsed) return Error("WebFetch: invalid URL: " + parsed.error().message);
  const ParsedUrl& p = parsed.value();
  if (p.scheme != "https") return Error("WebFetch refused: only HTTPS URLs are allowed");
  if (!p.user.empty() || !p.password.empty())
    return Error("WebFetch refused: URLs with embedded credentials are not allowed");
  if (p.host.empty()) return Error("WebFetch refused: URL has no host");
  std::string host = text::to_lower_ascii(p.host);
  // Compared in lower case and before the lookup, so these names are refused whatever address they
  // would resolve to.
  if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") || host.ends_with(".internal"))
    return Error("WebFetch refused: local/internal hostnames are not allowed");
  // The resolver takes an IPv6 literal without brackets, and the result carries the host in this
  // form too.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::uint16_t port = p.port.value_or(443);

  Result<std::vector<IpAddress>> answers =
      policy.resolve ? policy.resolve(host, port) : system_resolve(host, port);
  if (!answers) return Error("WebFetch refused: could not resolve host: " + answers.error().message);
  if (answers.value().empty()) return Error("WebFetch refused: host did not resolve to an address");
  // One blocked address refuses the whole URL, even when the others are public, because the
  // connection may go to any address in the list.
  for (const auto& a : answers.value()) {
    const bool blocked = policy.blocked ? policy.blocked(a) : is_blocked_address(a);
    if (blocked)
      return Error("WebFetch refused: host resolves to a private or reserved address (" + a.to_string() + ")");
  }
  return CheckedUrl{std::string(url), std::move(host), port, std::move(answers).value()};
}

}  // namespace vessarin::tools::web
