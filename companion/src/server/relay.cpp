/*
 * Decides which relay addresses may be dialled, builds the dial URLs and keeps the link state that
 * other threads read. Both dial functions normalise the base first, then parse it and apply the
 * scheme rule, so the rule judges the text that will really be dialled. State and presence pair an
 * atomic value with a mutex-guarded optional text, and the hub is told of a change only after the
 * lock is released.
 */
#include "server/relay.hpp"

#include <charconv>
#include <utility>

#include "tools/web/url_rules.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::remote::mod {
namespace {

// A dotted IPv4 address of four decimal numbers (0-255); its first number.
std::optional<unsigned> relay_ipv4_first(std::string_view host) {
  // Consumes the host from the front, one number per round, with a dot required before all but the
  // first. "127.1" fails in the third round, where no dot is left.
  unsigned first = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (host.empty() || host.front() != '.') return std::nullopt;
      host.remove_prefix(1);
    }
    // Counting goes up to four digits so that "1270" is seen as too long instead of being read as
    // 127. Three digits at most also means the conversion cannot overflow.
    std::size_t digits = 0;
    while (digits < host.size() && digits < 4 && host[digits] >= '0' && host[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3) return std::nullopt;
    unsigned value = 0;
    std::from_chars(host.data(), host.data() + digits, value);
    if (value > 255) return std::nullopt;
    if (part == 0) first = value;
    host.remove_prefix(digits);
  }
  // Leftover text means a name that merely begins like an address, such as "127.0.0.1.example"; it
  // must not pass as local.
  if (!host.empty()) return std::nullopt;
  return first;
}

}  // namespace

std::optional<std::string> RelayStatus::last_message() const {
  std::lock_guard lock(mu_);
  return last_message_;
}

void set_relay_status(RelayStatus& status, PhoneHub* hub, RelayState state, std::optional<std::string> message) {
  {
    // The lock ends with this block, before the hub is called: a callback that reads
    // last_message() would otherwise block on the same mutex.
    std::lock_guard lock(status.mu_);
    if (state == RelayState::Idle || state == RelayState::Connected) {
      status.last_message_.reset();
    } else if (message) {
      status.last_message_ = std::move(message);
    }
  }
  const auto byte = static_cast<std::uint8_t>(state);
  // The exchange returns the old state in one step, so setting the same state again notifies
  // nobody, even when it brought a new message.
  const std::uint8_t before = status.state_.exchange(byte);
  if (before != byte && hub) hub->notify_change();
}

std::optional<std::string> RelayPresence::phone_device_id() const {
  std::lock_guard lock(mu_);
  return device_id_;
}

bool RelayPresence::store(bool connected, std::optional<std::string> device_id) {
  bool changed = connected_.exchange(connected) != connected;
  std::lock_guard lock(mu_);
  if (device_id_ != device_id) {
    device_id_ = std::move(device_id);
    changed = true;
  }
  return changed;
}

void clear_relay_presence(RelayPresence& presence, PhoneHub* hub) {
  // Read before the store below overwrites it. Clearing a leftover device id alone does not call
  // the hub.
  const bool was = presence.phone_connected();
  presence.store(false, std::nullopt);
  if (was && hub) hub->notify_change();
}

std::string normalize_relay_base_url(std::string_view url) {
  // The order matters: trailing spaces would hide the slashes from the loop. The scheme prefixes
  // are 8 and 7 characters long, hence the two offsets, and they match in lower case only.
  std::string_view s = text::trim(url);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.starts_with("https://")) return "wss://" + std::string(s.substr(8));
  if (s.starts_with("http://")) return "ws://" + std::string(s.substr(7));
  return std::string(s);
}

bool is_local_relay_host(std::string_view host) {
  if (text::to_lower_ascii(host) == "localhost") return true;
  // The brackets are part of the comparison because the parsed host keeps them.
  if (host == "[::1]") return true;
  const std::optional<unsigned> first = relay_ipv4_first(host);
  return first && *first == 127;
}

bool relay_url_allowed(std::string_view url) {
  Result<tools::web::ParsedUrl> parsed = tools::web::parse_url(url);
  if (!parsed) return false;
  if (parsed->scheme == "wss" || parsed->scheme == "https") return true;
  if (parsed->scheme == "ws" || parsed->scheme == "http") return !parsed->host.empty() && is_local_relay_host(parsed->host);
  return false;
}

Result<RelayDial> managed_relay_dial(std::string_view origin, std::string_view ticket) {
  RelayDial dial;
  dial.origin = normalize_relay_base_url(origin);
  // Parsed here as well as in relay_url_allowed, which answers false for both cases: this way an
  // unreadable origin and a refused one get different reasons.
  Result<tools::web::ParsedUrl> parsed = tools::web::parse_url(dial.origin);
  if (!parsed) return Error("invalid_origin");
  if (!relay_url_allowed(dial.origin)) return Error("insecure_origin");
  dial.host = parsed->host;
  // Rebuilt from scheme, host and port, so a path or query in the origin does not reach the dial
  // URL.
  dial.url = parsed->scheme + "://" + parsed->host;
  if (parsed->port) dial.url += ":" + std::to_string(*parsed->port);
  dial.url += "/relay/cloud/desktop?ticket=" + tools::web::form_encode(text::trim(ticket));
  return dial;
}

std::string encode_uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned: a signed char from 0x80 up would be negative, and the shift below
  // would index outside the digit table.
  for (unsigned char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high four bits come first: "/" is 0x2F and becomes "%2F", a space is 0x20 and becomes
      // "%20", not "+".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

SelfHostedDial self_hosted_relay_dial(std::string_view base, std::string_view room, std::string_view key) {
  SelfHostedDial dial;
  dial.normalized = normalize_relay_base_url(base);
  // Leaves `url` empty with `insecure` false, which is how the caller tells an unreadable base
  // from a refused one.
  if (!tools::web::parse_url(dial.normalized)) return dial;
  if (!relay_url_allowed(dial.normalized)) {
    dial.insecure = true;
    return dial;
  }
  // Unlike the managed dial, a path in the base is kept. A "/" inside the room is encoded, so it
  // cannot split the segment.
  dial.url = dial.normalized + "/relay/desktop/" + encode_uri_component(text::trim(room)) +
             "?key=" + encode_uri_component(text::trim(key));
  return dial;
}

std::optional<RelayPresenceFrame> parse_relay_presence(std::string_view text) {
  Result<Json> parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const std::string* type = json::text_member(*parsed, "type");
  if (!type || *type != "vessarin.relay.presence") return std::nullopt;
  const Json* connected = json::find_member(*parsed, "phone_connected");
  if (!connected || !connected->is_boolean()) return std::nullopt;
  RelayPresenceFrame frame;
  frame.phone_connected = connected->get<bool>();
  // An absent id and a null one both mean no id, but any other non-text value rejects the whole
  // frame.
  if (const Json* id = json::find_member(*parsed, "phone_device_id"); id && !id->is_null()) {
    if (!id->is_string()) return std::nullopt;
    frame.phone_device_id = id->get<std::string>();
  }
  return frame;
}

}  // namespace vessarin::remote::mod
