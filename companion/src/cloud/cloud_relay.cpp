/*
 * Checks a relay session reply before it is used and builds the URL texts around it.
 * check_relay_session compares origins through cloud_origin_of and, for a phone link that passes,
 * calls add_host_param to add the display name. Two encoders share cloud_escape but keep different
 * characters: one for query text, one for a path segment.
 */
#include "cloud/cloud_relay.hpp"

#include <utility>
#include <vector>

#include "platform/http_client.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::cloud {
namespace {

constexpr char kCloudHex[] = "0123456789ABCDEF";

// Writes one byte as two upper-case hex digits: 0x2F gives 2 and 15, so "%2F". The byte must come
// in unsigned, or values from 0x80 up could index before the table.
void cloud_escape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kCloudHex[c >> 4]);
  out.push_back(kCloudHex[c & 15]);
}

// Form encoding: letters, digits and "*-._" kept, space as "+".
std::string cloud_form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // Works byte by byte, so a UTF-8 character of two bytes becomes two escapes. "a b&c" comes
      // out as "a+b%26c".
      cloud_escape(out, c);
    }
  }
  return out;
}

struct CloudOrigin {
  std::string scheme, host, port;
};

// Scheme and host are lowered so that two spellings of one origin compare equal. A part that is
// missing becomes an empty text; only a URL that does not parse gives no origin.
std::optional<CloudOrigin> cloud_origin_of(std::string_view url) {
  auto parsed = platform::ParsedUrl::parse(url, true);
  if (!parsed) return std::nullopt;
  CloudOrigin out;
  out.scheme = text::to_lower_ascii(parsed->part(platform::UrlPart::Scheme).value_or(""));
  out.host = text::to_lower_ascii(parsed->part(platform::UrlPart::Host).value_or(""));
  out.port = parsed->part(platform::UrlPart::Port, true).value_or("");
  return out;
}

}  // namespace

// Looks at the prefix alone, in lower case; whatever follows it is left for
// cloud_device_revoke_path to escape.
bool valid_cloud_device_id(std::string_view id) { return id.starts_with("desktop:") || id.starts_with("phone:"); }

std::string cloud_device_revoke_path(std::string_view id) {
  std::string out = std::string(kCloudDevicesPath) + "/";
  for (unsigned char c : id) {
    // "%" is not among the kept characters, so an id already holding "%2F" becomes "%252F" and
    // still decodes to the same id. "phone:a/b" ends as "phone:a%2Fb".
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else {
      cloud_escape(out, c);
    }
  }
  return out;
}

Result<RelaySession> check_relay_session(RelaySession session, bool phone_link, std::string_view host_label) {
  const std::optional<CloudOrigin> relay = cloud_origin_of(session.relay_origin);
  if (!relay) return Error(ErrorKind::InvalidData, std::string(kCloudRelayInvalidOrigin));
  bool valid = relay->scheme == "https" && session.expires_in >= 1 && session.expires_in <= 300;
  if (valid && phone_link) {
    const std::optional<CloudOrigin> link = cloud_origin_of(session.phone_url);
    // Only the origin is compared; the link's path and query are free.
    valid = link && link->scheme == "https" && link->host == relay->host && link->port == relay->port;
  } else if (valid) {
    valid = !session.desktop_ticket.empty() && session.phone_url.empty();
  }
  if (!valid) return Error(ErrorKind::InvalidData, std::string(kCloudRelayInvalidSession));
  // Done after the checks, so they judge the link as the service sent it.
  if (phone_link && !session.phone_url.empty()) session.phone_url = add_host_param(session.phone_url, host_label);
  return session;
}

std::string add_host_param(std::string_view link, std::string_view label) {
  if (!platform::ParsedUrl::parse(link, true)) return std::string(link);
  // The fragment is cut off first, so a "?" inside it is not mistaken for the start of the query.
  const std::size_t hash = link.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : link.substr(hash);
  const std::string_view before = link.substr(0, hash);
  const std::size_t question = before.find('?');
  const std::string_view base = before.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : before.substr(question + 1);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  // After the last pair start is one past the query's size, which ends the loop. With the label
  // "My PC", the query "a=1&b" becomes "a=1&b=&host=My+PC".
  while (start <= query.size() && !query.empty()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view pair = query.substr(start, amp - start);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      pairs.emplace_back(encoding::form_decode(pair.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : encoding::form_decode(pair.substr(eq + 1)));
      // Compared after decoding, so an escaped spelling of the name counts too; the link goes back
      // untouched.
      if (pairs.back().first == "host") return std::string(link);
    }
    start = amp + 1;
  }
  pairs.emplace_back("host", std::string(label));
  std::string out(base);
  out.push_back('?');
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out.push_back('&');
    out += cloud_form_encode(pairs[i].first) + "=" + cloud_form_encode(pairs[i].second);
  }
  out += fragment;
  return out;
}

std::string phone_host_label(const std::optional<std::string>& home_name, std::string_view computer_name) {
  // Trimming serves the blank test only; the name is returned with its spaces.
  if (home_name && !text::trim(*home_name).empty()) return *home_name;
  return std::string(computer_name);
}

}  // namespace vessarin::cloud
