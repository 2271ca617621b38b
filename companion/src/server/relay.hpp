// The relay links' shared state and rules, free of the network library: the
// link state and the managed relay's phone presence (written on the server's
// thread, read by the window's), the ticket channel the window feeds new
// desktop tickets through, the URL rules (which relays may be dialled, the
// base URL's normalisation, the two dial URLs) and the presence frame.
//
// The links themselves are relay_link.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/hub.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace vessarin::remote::mod {

// The link state: 0 idle (nothing tried yet), 1 connecting, 2 connected,
// 3 offline; with the reason of the last managed relay failure.
enum class RelayState : std::uint8_t { Idle = 0, Connecting = 1, Connected = 2, Offline = 3 };

class RelayStatus {
 public:
  RelayState state() const { return static_cast<RelayState>(state_.load()); }
  std::uint8_t state_byte() const { return state_.load(); }
  std::optional<std::string> last_message() const;

 private:
  friend void set_relay_status(RelayStatus&, PhoneHub*, RelayState, std::optional<std::string>);
  std::atomic<std::uint8_t> state_{0};
  mutable std::mutex mu_;
  std::optional<std::string> last_message_;
};

// Connecting and offline take a given text as the last message and keep it
// when none is given; idle and connected clear it. A changed state calls the
// hub's change callback (outside the status's lock).
void set_relay_status(RelayStatus& status, PhoneHub* hub, RelayState state,
                      std::optional<std::string> message = std::nullopt);

// Whether the managed relay reports a phone in the room, and its device id.
class RelayPresence {
 public:
  bool phone_connected() const { return connected_.load(); }
  std::optional<std::string> phone_device_id() const;
  // Stores both; true when either changed.
  bool store(bool connected, std::optional<std::string> device_id);

 private:
  std::atomic<bool> connected_{false};
  mutable std::mutex mu_;
  std::optional<std::string> device_id_;
};

// No phone; the hub's change callback runs when one was reported.
void clear_relay_presence(RelayPresence& presence, PhoneHub* hub);

// One message of the ticket channel: where the managed relay is and the
// desktop ticket to dial it with (in memory only, never logged).
struct RelayTicket {
  std::string origin;
  std::string ticket;
};
using RelayTicketChannel = Channel<RelayTicket>;

// What the window reads of a running server's relay links; the channel is
// there only for a server started with the managed relay.
struct RelayShared {
  std::shared_ptr<RelayStatus> status = std::make_shared<RelayStatus>();
  std::shared_ptr<RelayPresence> presence = std::make_shared<RelayPresence>();
  std::shared_ptr<RelayTicketChannel> tickets;
};

// The relay links' limits and where their lines go.
struct RelayLinkOptions {
  std::int64_t connect_deadline_ms = 12'000;  // managed relay only
  std::int64_t ping_period_ms = 20'000;       // managed relay only
  std::int64_t retry_ms = 3'000;              // self-hosted relay only
  std::string ca_file;                        // empty: the system's certificate store
  // Each "[remote]" line without its line break; empty: standard error.
  std::function<void(const std::string&)> log;
};

// Trimmed, trailing "/" removed, a leading "https://" as "wss://" and
// "http://" as "ws://" (those exact prefixes; anything else kept as it is).
std::string normalize_relay_base_url(std::string_view url);

// A URL's host is local: "localhost" in any case, an IPv4 address whose first
// number is 127, or [::1].
bool is_local_relay_host(std::string_view host);
// Secure schemes (wss, https) always; ws and http only to a local host.
bool relay_url_allowed(std::string_view url);

// Where a managed relay session dials, or its end reason: "invalid_origin"
// (the normalised origin is no URL) or "insecure_origin". The path is
// /relay/cloud/desktop and the query only the form-encoded trimmed ticket.
struct RelayDial {
  std::string url;
  std::string host;    // as the URL writes it, brackets kept; empty: none
  std::string origin;  // the normalised origin, for the refusal's line
};
Result<RelayDial> managed_relay_dial(std::string_view origin, std::string_view ticket);

// Where the self-hosted link connects: the normalised base URL,
// "/relay/desktop/", the trimmed room as one path segment and "?key=" with
// the trimmed key as the query value, both encoded as the phone's page
// encodes them (so both sides name the same room whatever they hold). No URL
// when the base is no URL, or is refused (`insecure`).
struct SelfHostedDial {
  std::optional<std::string> url;
  bool insecure = false;
  std::string normalized;  // the normalised base URL, for the refusal's line
};
SelfHostedDial self_hosted_relay_dial(std::string_view base, std::string_view room, std::string_view key);

// JavaScript's encodeURIComponent over bytes: A-Z a-z 0-9 - _ . ! ~ * ' ( )
// kept, every other byte as %XX.
std::string encode_uri_component(std::string_view text);

// A managed relay's presence frame: {"type":"vessarin.relay.presence",
// "phone_connected": bool, "phone_device_id": text or null (optional)}.
// Anything else is none, and goes to the phone frame intake.
struct RelayPresenceFrame {
  bool phone_connected = false;
  std::optional<std::string> phone_device_id;
};
std::optional<RelayPresenceFrame> parse_relay_presence(std::string_view text);

// The managed relay's frame limit: an event text is sent only when it is 1 to
// this many bytes long.
inline constexpr std::size_t kManagedRelayFrameLimit = 524'288;

}  // namespace vessarin::remote::mod
